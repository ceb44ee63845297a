// PLACEHOLDER: the manual selection is being built.
#include "setup/nickname.h"
void choose() {}
