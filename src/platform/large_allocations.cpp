// Large blocks in transparent huge pages.
//
// Reading a document of 10 MiB touches tens of MiB (the file, inflated
// parts, the text, the answer). In 4 KiB pages that is thousands of page
// faults, which on virtual machines cost more than the parsing itself. So
// blocks of 2 MiB and more are advised to use huge pages where the system
// offers them on request (transparent huge pages in "madvise" mode), as
// glibc's tunable glibc.malloc.hugetlb=1 would do for every block.
//
// This replaces the global operator new/delete of the executable only (the
// document reader module binds to it too); the sanitizer builds keep their
// own allocator.
#if !defined(__SANITIZE_ADDRESS__)

#include <sys/mman.h>

#include <cstdint>
#include <cstdlib>
#include <new>

namespace {

constexpr size_t kLarge = size_t{2} << 20;
constexpr uintptr_t kPage = 4096;

void* allocate(size_t size) {
  void* block = std::malloc(size ? size : 1);
  if (!block) throw std::bad_alloc();
  if (size >= kLarge) {
    const uintptr_t at = reinterpret_cast<uintptr_t>(block);
    const uintptr_t start = (at + kPage - 1) & ~(kPage - 1);
    const uintptr_t end = (at + size) & ~(kPage - 1);
    // Advice only: where huge pages are off, nothing changes.
    ::madvise(reinterpret_cast<void*>(start), end - start, MADV_HUGEPAGE);
  }
  return block;
}

}  // namespace

void* operator new(size_t size) { return allocate(size); }
void* operator new[](size_t size) { return allocate(size); }
void operator delete(void* block) noexcept { std::free(block); }
void operator delete[](void* block) noexcept { std::free(block); }
void operator delete(void* block, size_t) noexcept { std::free(block); }
void operator delete[](void* block, size_t) noexcept { std::free(block); }

#endif
