// Paths and their directories as the shell's rule gives them; both the fake
// and the Windows implementation must agree with this table.
#pragma once

struct RemoveFileSpecCase {
  const char* path;
  const char* directory;
};

inline constexpr RemoveFileSpecCase kRemoveFileSpecCases[] = {
    {"C:\\AviUtl\\Plugins\\quilvex.auf", "C:\\AviUtl\\Plugins"},
    {"C:\\AviUtl\\quilvex.auf", "C:\\AviUtl"},
    {"C:\\quilvex.auf", "C:\\"},
    {"Z:\\tmp\\a b\\quilvex.auf", "Z:\\tmp\\a b"},
    {"C:\\Program Files\\AviUtl\\aviutl.exe", "C:\\Program Files\\AviUtl"},
    {"quilvex.auf", ""},
    {"", ""},
};
