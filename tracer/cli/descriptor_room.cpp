#include "cli/descriptor_room.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace {

// Linux's table of descriptors before it first grows, and its growth:
// holding descriptor n, a power of two from 64 on, gives the table 2n
// entries.
constexpr int kSmallestTable = 64;
// What one of Wine's threads holds (64-bit Wine 8), and room for the files
// the tracer opens and for threads being made, which hold more for a while.
constexpr int kPerThread = 4;
constexpr int kSpare = 16;

#ifdef _WIN32
// Wine's own call, in its ntdll alone: a new Unix descriptor for a handle.
using HandleToFd = long(__cdecl*)(HANDLE handle, unsigned access, int* fd, unsigned* options);

HandleToFd WineHandleToFd() {
  const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  const FARPROC call = ntdll ? GetProcAddress(ntdll, "wine_server_handle_to_fd") : nullptr;
  return reinterpret_cast<HandleToFd>(reinterpret_cast<void (*)()>(call));
}

// The descriptors lead to NUL and are held until the process ends: Wine
// gives no call that closes them, and the room they make is needed till then.
void HoldDescriptorsFor(int threads) {
  const HandleToFd handleToFd = WineHandleToFd();
  if (handleToFd == nullptr) return;
  const HANDLE nul = CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                 OPEN_EXISTING, 0, nullptr);
  if (nul == INVALID_HANDLE_VALUE) return;
  int fd = -1;
  unsigned options = 0;
  if (handleToFd(nul, FILE_READ_DATA, &fd, &options) == 0) {
    const int reach = DescriptorToReach(fd, threads);
    // A refusal (the process's limit) ends it with the room made so far.
    while (fd < reach && handleToFd(nul, FILE_READ_DATA, &fd, &options) == 0) {
    }
  }
  CloseHandle(nul);
}
#endif

}  // namespace

int DescriptorToReach(int lowestFree, int threads) {
  const long long wanted =
      static_cast<long long>(kPerThread) * (threads > 1 ? threads - 1 : 0) + kSpare;
  if (lowestFree + wanted <= kSmallestTable) return 0;
  // The threads' descriptors come after the held ones, in the half that
  // holding `reach` adds to the table.
  long long reach = kSmallestTable;
  while (reach < lowestFree || reach <= wanted) reach *= 2;
  return static_cast<int>(reach);
}

void MakeDescriptorRoom(int threads) {
#ifdef _WIN32
  static const bool made = (HoldDescriptorsFor(threads), true);
  (void)made;
#else
  (void)threads;
#endif
}
