// PLACEHOLDER: download and installation are being built.
#include "client/contract.h"
std::string install() { return "Windows-Downloadfunktion fehlt. Bitte die manuelle Einrichtung verwenden."; }
