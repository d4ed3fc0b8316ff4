// Wine's process heap serialises every allocation behind one lock, and the
// tracer's workers allocate for every path they trace: with many threads they
// spend their time waiting on it. Each thread allocates from a heap of its
// own; a block remembers its heap, so any thread may free it.
#ifdef _WIN32

#include <windows.h>

#include <cstddef>
#include <new>

namespace {

// 16 bytes keep every block as aligned as the heap's own blocks.
constexpr std::size_t kHeader = 16;

// A Win32 TLS slot rather than thread_local: the runtime's emulated TLS is
// torn down at exit while static destructors may still allocate.
DWORD HeapSlot() noexcept {
  static const DWORD slot = TlsAlloc();
  return slot;
}

HANDLE ThreadHeap() noexcept {
  const DWORD slot = HeapSlot();
  if (slot == TLS_OUT_OF_INDEXES) return GetProcessHeap();
  auto heap = static_cast<HANDLE>(TlsGetValue(slot));
  if (heap == nullptr) {
    heap = HeapCreate(0, 0, 0);
    if (heap == nullptr) return GetProcessHeap();
    TlsSetValue(slot, heap);
  }
  return heap;
}

void* Allocate(std::size_t size) noexcept {
  if (size > static_cast<std::size_t>(-1) - kHeader) return nullptr;
  HANDLE heap = ThreadHeap();
  auto* block = static_cast<unsigned char*>(HeapAlloc(heap, 0, size + kHeader));
  if (block == nullptr) return nullptr;
  *reinterpret_cast<HANDLE*>(block) = heap;
  return block + kHeader;
}

void Release(void* p) noexcept {
  if (p == nullptr) return;
  auto* block = static_cast<unsigned char*>(p) - kHeader;
  HeapFree(*reinterpret_cast<HANDLE*>(block), 0, block);
}

void* AllocateOrThrow(std::size_t size) {
  for (;;) {
    if (void* p = Allocate(size == 0 ? 1 : size)) return p;
    std::new_handler handler = std::get_new_handler();
    if (handler == nullptr) throw std::bad_alloc();
    handler();
  }
}

}  // namespace

void* operator new(std::size_t size) { return AllocateOrThrow(size); }
void* operator new[](std::size_t size) { return AllocateOrThrow(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  return Allocate(size == 0 ? 1 : size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  return Allocate(size == 0 ? 1 : size);
}
void operator delete(void* p) noexcept { Release(p); }
void operator delete[](void* p) noexcept { Release(p); }
void operator delete(void* p, std::size_t) noexcept { Release(p); }
void operator delete[](void* p, std::size_t) noexcept { Release(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { Release(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { Release(p); }

#endif
