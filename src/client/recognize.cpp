// PLACEHOLDER: client recognition is being built; until then nothing is recognised.
#include "client/contract.h"
bool major3(const std::string&) { return false; }
