/*
 * Exercises the large-block allocation helpers and the memory-left estimates through gtest cases.
 * The allocator cases push blocks from one byte to 9 MiB through a std::vector, check that a 5 MiB
 * block starts on a 2 MiB boundary and that huge-page advice leaves bytes untouched, and check
 * that a freed block is handed back to the next request of similar size. The memory cases feed
 * meminfo text directly, build fake control-group trees in a temporary folder, and compare the
 * computed bytes left with hand-worked values.
 */
#include "platform/largealloc.h"

#include "support/helpers/temp_folder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

namespace {

TEST(LargeBlockAllocator, SmallAndLargeBlocksHoldTheirContent) {
    // n / 8 + 1 elements of 8 bytes give at least n bytes, so the vectors hold from 8 bytes up to
    // just over 9 MiB.
    for (std::size_t n : {std::size_t(1), std::size_t(1000), std::size_t(3) << 20, std::size_t(9) << 20}) {
        SCOPED_TRACE(n);
        std::vector<std::uint64_t, kv::LargeBlockAllocator<std::uint64_t>> v(n / 8 + 1, 0x5A5A5A5A5A5A5A5Aull);
        EXPECT_EQ(v.front(), 0x5A5A5A5A5A5A5A5Aull);
        EXPECT_EQ(v.back(), 0x5A5A5A5A5A5A5A5Aull);
        v.push_back(7);  // grows into another block
        // After growth, the element before the new one must have been carried over from the old
        // block.
        EXPECT_EQ(v[v.size() - 2], 0x5A5A5A5A5A5A5A5Aull);
        EXPECT_EQ(v.back(), 7u);
    }
}

TEST(LargeBlockAllocator, LargeBlocksStartOnAHugePage) {
    void* p = kv::AllocateLargeBlock(std::size_t(5) << 20);
    // The start address must be a multiple of 2 MiB.
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(p) % (std::size_t(2) << 20), 0u);
    // Writing every byte shows that the whole requested size is usable.
    std::memset(p, 1, std::size_t(5) << 20);
    kv::FreeLargeBlock(p, std::size_t(5) << 20);
    // A request close to SIZE_MAX must fail with std::bad_alloc instead of returning a pointer.
    EXPECT_THROW(kv::AllocateLargeBlock(std::size_t(-1) - 10), std::bad_alloc);
}

TEST(LargeBlockAllocator, AdviceLeavesTheBufferAsItWas) {
    std::vector<char> buf(std::size_t(7) << 20, 'k');
    kv::AdviseHugePages(buf.data(), buf.size());
    // A 100-byte range, smaller than any huge page, must be accepted just like the whole buffer.
    kv::AdviseHugePages(buf.data(), 100);
    EXPECT_EQ(buf[0], 'k');
    EXPECT_EQ(buf[buf.size() / 2], 'k');
    EXPECT_EQ(buf.back(), 'k');
}

}  // namespace

namespace {

TEST(LargeBlockAllocator, FreedBlocksServeTheNextColumns) {
    const std::size_t big = std::size_t(10) << 20;
    void* a = kv::AllocateLargeBlock(big);
    kv::FreeLargeBlock(a, big);
    // 1000 bytes less than the freed 10 MiB still fits that block, so the same address is
    // expected.
    void* b = kv::AllocateLargeBlock(big - 1000);  // the same huge pages again
    EXPECT_EQ(b, a);
    void* c = kv::AllocateLargeBlock(big);  // while b is in use, another block
    EXPECT_NE(c, b);
    kv::FreeLargeBlock(b, big - 1000);
    kv::FreeLargeBlock(c, big);
    // A kept block is not wasted on a request of less than half its size.
    void* small = kv::AllocateLargeBlock(std::size_t(4) << 20);
    // 4 MiB is less than half of the 10 MiB kept blocks, so neither a nor c may be returned.
    EXPECT_NE(small, a);
    EXPECT_NE(small, c);
    kv::FreeLargeBlock(small, std::size_t(4) << 20);
}

}  // namespace

namespace {

// What the process may still take counts the free swap, and is limited by every
// memory-limited control group from the process's own up (the page cache a group
// could drop counted as free).
TEST(AvailableMemory, SwapCountsAndControlGroupsLimit) {
    const std::string meminfo =
        "MemTotal:       16000000 kB\nMemFree:          100000 kB\nMemAvailable:    4000000 kB\n"
        "SwapTotal:       8000000 kB\nSwapFree:        2000000 kB\n";
    // MemAvailable of 4000000 kB plus SwapFree of 2000000 kB gives 6000000 kB, times 1024 for
    // bytes.
    EXPECT_EQ(kv::SystemMemoryLeft(meminfo), std::uint64_t(6000000) * 1024);
    EXPECT_EQ(kv::SwapFree(meminfo), std::uint64_t(2000000) * 1024);
    EXPECT_EQ(kv::SystemMemoryLeft("MemFree: 10 kB\n"), 10240u) << "a kernel that gives no estimate";

    const std::uint64_t MB = std::uint64_t(1) << 20;
    const std::uint64_t swapFree = 4096 * MB;
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, std::string>> files;  // below the mount point
        const char* selfCgroup;
        std::uint64_t left;
    };
    const std::string gb = std::to_string(1024 * MB), halfGb = std::to_string(512 * MB);
    // Worked values: in the second case, app's 1 GiB limit minus 512 MiB in use plus 256 MiB of
    // inactive file cache gives 768 MiB, with swap.max of 0 keeping swap out. In the version 1
    // case, both memory (2048 − 1024) and memory with swap (2560 − 1536) leave 1024 MiB. In the
    // last case, usage above the limit leaves nothing but the free swap.
    const Case cases[] = {
        {"no limit anywhere", {{"cgroup.controllers", "memory\n"}}, "0::/\n", UINT64_MAX},
        {"a group above the process's own, without swap",
         {{"cgroup.controllers", "memory\n"},
          {"app/memory.max", gb},
          {"app/memory.current", halfGb},
          {"app/memory.stat", "anon 1\ninactive_file " + std::to_string(256 * MB) + "\n"},
          {"app/memory.swap.max", "0\n"},
          {"app/job/memory.max", "max\n"}},
         "0::/app/job\n", 768 * MB},
        {"a group with swap left to the system",
         {{"cgroup.controllers", "memory\n"}, {"app/memory.max", gb}, {"app/memory.current", halfGb}},
         "0::/app\n", 512 * MB + swapFree},
        {"the process's group seen as the mount point",
         {{"cgroup.controllers", "memory\n"}, {"memory.max", gb}, {"memory.current", "0"}},
         "0::/elsewhere/job\n", 1024 * MB + swapFree},
        {"the unified hierarchy beside the others",
         {{"unified/cgroup.controllers", "\n"}, {"unified/box/memory.max", gb}, {"unified/box/memory.swap.max", "0"}},
         "1:name=systemd:/\n0::/box\n", 1024 * MB},
        {"version 1, memory and swap together",
         {{"memory/box/memory.limit_in_bytes", std::to_string(2048 * MB)},
          {"memory/box/memory.usage_in_bytes", gb},
          {"memory/box/memory.memsw.limit_in_bytes", std::to_string(2560 * MB)},
          {"memory/box/memory.memsw.usage_in_bytes", std::to_string(1536 * MB)},
          {"memory/box/memory.stat", "cache 5\ntotal_inactive_file 0\n"},
          {"memory/memory.limit_in_bytes", "9223372036854771712\n"}},
         "4:cpu,memory:/box\n", 1024 * MB},
        {"version 1 without a swap limit",
         {{"memory/box/memory.limit_in_bytes", std::to_string(2048 * MB)},
          {"memory/box/memory.usage_in_bytes", std::to_string(2560 * MB)}},
         "4:memory:/box\n", swapFree},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a fresh temporary folder, so the files of one case never show up in the
        // next.
        const kvtest::TempFolder folder("kv-cgroup-test");
        const std::string root = folder.str();
        for (const auto& [path, content] : c.files) {
            const std::filesystem::path file = root + "/" + path;
            std::filesystem::create_directories(file.parent_path());
            std::ofstream(file) << content;
        }
        // The process's own cgroup lines, the fake mount root and the free swap are all passed in
        // as arguments.
        EXPECT_EQ(kv::ControlGroupMemoryLeft(c.selfCgroup, root, swapFree), c.left);
    }
}

}  // namespace
