// Start-up work of the module.
#pragma once

inline constexpr unsigned long kProcessAttach = 1;

// The module's load notification: on process attach appends the module's
// directory to PATH ("PATH=" value ";" directory, or the directory alone
// when there is no PATH at all). Answers 1 to every notification.
int ExtendSearchPath(void* module, unsigned long notification, void* reserved) noexcept;
