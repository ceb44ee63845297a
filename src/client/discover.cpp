// PLACEHOLDER: client discovery is being built; until then nothing is found.
#include "client/contract.h"
std::string find() { return ""; }
