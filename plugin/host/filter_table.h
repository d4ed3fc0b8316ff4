// The filter's one table, as handed to the host at registration.
#pragma once

#include "host/records.h"
#include "host/trackbar_settings.h"

inline constexpr int kFilterFlag = 0x40040000;

// The exit and update callbacks (one function), and the window procedure.
int QUILVEX_CDECL AnswerOne(FilterTable* table);
int QUILVEX_CDECL AnswerZero(void* window, unsigned message, std::uintptr_t wparam,
                             std::intptr_t lparam, void* edit, FilterTable* table);

// Refills the module's trackbar index from the module's table.
void RebuildTrackbarIndex();

// The module's only export: rebuilds the index and answers the table's
// address, the same on every call. Never throws.
extern "C" FilterTable* QUILVEX_CDECL GetFilterTable() noexcept;
