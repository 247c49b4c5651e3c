#include "platform/mci.h"

namespace {
NullMci nullMci;
Mci* current = &nullMci;
}  // namespace

uint32_t NullMci::sendString(std::string_view, std::string* returnText) {
    if (returnText) returnText->clear();
    return kMciUnsupported;
}

bool NullMci::errorText(uint32_t error, std::string* text) {
    if (error != kMciUnsupported || !text) return false;
    *text = "MCI commands are not available in this build.";
    return true;
}

Mci& mci() { return *current; }

void setMci(Mci* implementation) { current = implementation ? implementation : &nullMci; }
