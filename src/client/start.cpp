// PLACEHOLDER: the client start is being built; until then nothing is started.
#include "client/contract.h"
std::string launch(const std::string& path, const std::string&) {
    if (!major3(path)) return "Keine eindeutig erkannte TeamSpeak-3-EXE. Es wird nichts gestartet.";
    return "";
}
