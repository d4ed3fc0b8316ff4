// The host's services table as the plug-in reaches it through the filter
// table; only the saving query does anything.
#pragma once

#include "host/records.h"

struct HostState {
  HostServices services{};
  bool saving = false;
  int edit = 0;  // its address is the opaque edit handle
  int savingQueries = 0;
  int foreignQueries = 0;  // queries with some other edit handle
};

// The one state the query answers from; the plug-in's calls carry no context of ours.
HostState* InstallHostState(bool saving);
