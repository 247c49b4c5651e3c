#include "core/ui_host.h"

#include <cstdio>

void HeadlessUiHost::showError(std::string_view text) {
    errors_.emplace_back(text);
    if (!quiet_) std::fprintf(stderr, "Error: %.*s\n", int(text.size()), text.data());
}

void HeadlessUiHost::showUnexpected(std::string_view text, std::string_view module, int line) {
    std::string box = std::string(text) + "\n" + std::string(module) + ": " + std::to_string(line);
    unexpected_.push_back(box);
    if (!quiet_) std::fprintf(stderr, "Unexpected situation: %s\n", box.c_str());
}

void HeadlessUiHost::setTitle(std::string_view title) { title_ = title; }

void HeadlessUiHost::clear() {
    errors_.clear();
    unexpected_.clear();
    title_.clear();
}

namespace {
HeadlessUiHost defaultHost{true};
UiHost* currentHost = nullptr;
}  // namespace

UiHost& uiHost() { return currentHost ? *currentHost : defaultHost; }

void setUiHost(UiHost* host) { currentHost = host; }
