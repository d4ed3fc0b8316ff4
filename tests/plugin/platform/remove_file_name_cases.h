// Paths and their directories as the shell's rule gives them; both the fake
// and the Windows implementation must agree with these tables.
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

// In code page 932, where the second byte of 表 (95 5C) and of ソ (83 5C) is
// a backslash's and no separator.
inline constexpr RemoveFileSpecCase kShiftJisRemoveFileSpecCases[] = {
    {"C:\\AviUtl\\plugins\x95\x5C\\quilvex.auf", "C:\\AviUtl\\plugins\x95\x5C"},
    {"C:\\AviUtl\\\x95\x5C", "C:\\AviUtl"},
    {"C:\\\x83\x5C\x95\x5C", "C:\\"},
    {"\\\\server\\\x83\x5C\\quilvex.auf", "\\\\server\\\x83\x5C"},
    {"\x95\x5C", ""},
};
