/*
 * Answers the filter's saving query from one static state, counting queries by whether the edit
 * handle matches.
 */
#include "host_services.h"

namespace {

HostState state;

int QUILVEX_CDECL IsSaving(void* edit) {
  if (edit == &state.edit) {
    ++state.savingQueries;
  } else {
    ++state.foreignQueries;
  }
  return state.saving ? 1 : 0;
}

}  // namespace

HostState* InstallHostState(bool saving) {
  state.saving = saving;
  state.services.isSaving = IsSaving;
  return &state;
}
