#pragma once
// The remote-control service without its transport: the one topic
// "System", the texts of its items, and MXL text run on a client's behalf.
// The D-Bus side (dbus_server.h) hands every call to one of these.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

inline constexpr std::string_view kSystemTopic = "System";

// Bytes of the last return text, with its terminating zero.
inline constexpr size_t kReturnMessageSize = 64;

// Results of execute.
inline constexpr uint32_t kExecuteAcknowledged = 0x8000;
inline constexpr uint32_t kExecuteBusy = 0x4000;
inline constexpr uint32_t kExecuteNotProcessed = 0;

class RemoteServer {
public:
    // True for the topic "System" in any case.
    bool connect(std::string_view topic) const;

    // The text of an item of "System" (names in any case); nothing for an
    // unknown item or another topic.
    std::optional<std::string> request(std::string_view topic, std::string_view item) const;

    // Runs `text` as MXL on the calling thread and keeps its return text.
    // Busy while another run is active or when the run could not start.
    uint32_t execute(std::string_view topic, std::string_view text);

    // The return text of the last run started here; emptied by every
    // execute on "System", also one answered busy.
    std::string_view returnMessage() const { return returnMessage_.data(); }

private:
    std::array<char, kReturnMessageSize> returnMessage_{};
};
