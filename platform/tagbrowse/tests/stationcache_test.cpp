// The station files kept for the process: a file as it was is not read again; a file changed in
// any way stat can tell, or another file put in its place, is; the kept models stay within their
// bound; a file that could not be read gives the reader's reason; threads share the cache.
#include "stationcache.h"

#include "kernel/testing/tempdir.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <vector>

using namespace tagbrowse;
using namespace std::chrono_literals;

namespace {

// A station of one tag; "Alpha" and "Bravo" give files of one size.
std::string StationText(const std::string& tag)
{
    return "station S\ntag " + tag + " address=1 type=2\n";
}

void Write(const std::string& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

// Written beside it and renamed over it: readers see the old file or the new one, whole.
void Replace(const std::string& path, const std::string& text)
{
    Write(path + ".new", text);
    ASSERT_EQ(rename((path + ".new").c_str(), path.c_str()), 0);
}

timespec Modified(const std::string& path)
{
    struct stat info
    {
    };
    stat(path.c_str(), &info);
    return info.st_mtim;
}

void SetModified(const std::string& path, const timespec& when)
{
    const timespec times[2] = {when, when};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

std::string TagOf(const std::shared_ptr<const CStationData>& model)
{
    return model && !model->tags.empty() ? model->tags[0].name : "(none)";
}

// Settled, a file is taken as it was while stat says the same; within the settling time of its
// last change its text is compared as well (a change within the clock's tick may keep its stamp).
TEST(StationFileCache, AFileIsParsedAgainOnlyWhenItChanged)
{
    using Change = std::function<void(const std::string& path)>;
    const struct
    {
        const char* what;
        Change change;
        bool parsedAgain;
        const char* tag;
    } cases[] = {
        {"left as it is", [](const std::string&) {}, false, "Alpha"},
        {"rewritten in place to the same size, its time put back",
         [](const std::string& path) {
             const timespec before = Modified(path);
             Write(path, StationText("Bravo"));
             SetModified(path, before);
         },
         true, "Bravo"},
        {"another file of the same size and time put in its place",
         [](const std::string& path) {
             Write(path + ".other", StationText("Bravo"));
             SetModified(path + ".other", Modified(path));
             ASSERT_EQ(rename((path + ".other").c_str(), path.c_str()), 0);
         },
         true, "Bravo"},
        {"grown", [](const std::string& path) { Write(path, StationText("Charlie")); }, true, "Charlie"},
        {"touched",
         [](const std::string& path) {
             SetModified(path, timespec{1000, 0});
         },
         true, "Alpha"},
    };
    qxtesting::CTempDir dir("qx-stationcache");
    ASSERT_FALSE(dir.Path().empty());
    for (const std::chrono::nanoseconds settle :
         {std::chrono::nanoseconds(100ms), std::chrono::nanoseconds(1h)}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (settle > 1s ? ", not settled" : ", settled"));
            const std::string path = dir / "plant.quorix";
            Write(path, StationText("Alpha"));
            // Past the short settling time, and past a tick of the clock that stamps a change.
            std::this_thread::sleep_for(150ms);
            CStationFileCache cache(kStationCacheBytes, settle);
            std::string error;
            const auto first = cache.Read(path, error);
            ASSERT_EQ(TagOf(first), "Alpha") << error;
            c.change(path);
            const auto second = cache.Read(path, error);
            EXPECT_EQ(TagOf(second), c.tag) << error;
            EXPECT_EQ(second != first, c.parsedAgain);
        }
    }
}

TEST(StationFileCache, WhatCannotBeReadGivesTheReadersReasonAndAFixedFileIsRead)
{
    qxtesting::CTempDir dir("qx-stationcache");
    const std::string bad = dir / "bad.quorix";
    Write(bad, "station S\ntag A address=zz type=0\n");
    mkdir((dir / "folder.quorix").c_str(), 0700);
    const struct
    {
        std::string path;
        std::string error;
    } cases[] = {
        {dir / "missing.quorix", "cannot open '" + dir / "missing.quorix" + "': No such file or directory"},
        {dir / "folder.quorix", "'" + dir / "folder.quorix" + "' is not a regular file"},
        {bad, "line 2: tag address is not a number: 'zz'"},
    };
    std::this_thread::sleep_for(150ms);
    CStationFileCache cache(kStationCacheBytes, 100ms);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        // The same answer twice: a file that did not parse is not read again while it stays so.
        for (int i = 0; i < 2; ++i) {
            std::string error;
            EXPECT_EQ(cache.Read(c.path, error), nullptr);
            EXPECT_EQ(error, c.error);
        }
    }
    Replace(bad, StationText("Alpha"));
    std::string error;
    EXPECT_EQ(TagOf(cache.Read(bad, error)), "Alpha") << error;
}

TEST(StationFileCache, TheModelsKeptStayWithinTheBoundTheLeastRecentlyUsedGoingFirst)
{
    qxtesting::CTempDir dir("qx-stationcache");
    // Two files of one size, each of a few thousand tags.
    std::string a = "station S\n", b = "station S\n";
    for (int i = 0; i < 3000; ++i) {
        a += "tag A" + std::to_string(10000 + i) + " address=1 type=2\n";
        b += "tag B" + std::to_string(10000 + i) + " address=1 type=2\n";
    }
    const std::string pathA = dir / "a.quorix", pathB = dir / "b.quorix";
    Write(pathA, a);
    Write(pathB, b);
    std::this_thread::sleep_for(150ms);
    std::string error;
    size_t one = 0;
    {
        CStationFileCache measure(kStationCacheBytes, 100ms);
        ASSERT_TRUE(measure.Read(pathA, error)) << error;
        one = measure.KeptBytes();
        // The estimate counts at least the tags' records.
        EXPECT_GT(one, 3000 * sizeof(CTagEntry));
    }

    // Room for one of them.
    CStationFileCache cache(one + one / 2, 100ms);
    const auto firstA = cache.Read(pathA, error);
    const auto firstB = cache.Read(pathB, error);
    EXPECT_LE(cache.KeptBytes(), one + one / 2);
    EXPECT_EQ(cache.Read(pathB, error), firstB);
    const auto secondA = cache.Read(pathA, error);
    EXPECT_NE(secondA, firstA) << "a was let go for b";
    EXPECT_EQ(TagOf(secondA), "A10000");
    EXPECT_NE(cache.Read(pathB, error), firstB) << "b was let go for a";
    EXPECT_LE(cache.KeptBytes(), one + one / 2);

    // A model bigger than the bound is answered and not kept.
    CStationFileCache small(one / 2, 100ms);
    const auto once = small.Read(pathA, error);
    EXPECT_EQ(TagOf(once), "A10000");
    EXPECT_NE(small.Read(pathA, error), once);
    EXPECT_EQ(small.KeptBytes(), 0u);
}

// Threads read the same files while one of them is replaced again and again: each read gives a
// whole model of one version, never a mixture.
TEST(StationFileCache, ThreadsShareTheCacheWhileAFileIsReplaced)
{
    qxtesting::CTempDir dir("qx-stationcache");
    const std::string steady = dir / "steady.quorix", moving = dir / "moving.quorix";
    Write(steady, StationText("Alpha"));
    Write(moving, StationText("Bravo"));
    CStationFileCache cache(kStationCacheBytes, 0ms);
    std::atomic<bool> stop{false};
    std::atomic<int> wrong{0};
    std::vector<std::thread> readers;
    for (int t = 0; t < 4; ++t) {
        readers.emplace_back([&] {
            while (!stop) {
                std::string error;
                if (TagOf(cache.Read(steady, error)) != "Alpha")
                    ++wrong;
                const std::string tag = TagOf(cache.Read(moving, error));
                if (tag != "Bravo" && tag != "Charlie")
                    ++wrong;
            }
        });
    }
    for (int i = 0; i < 40; ++i) {
        Replace(moving, StationText(i % 2 ? "Bravo" : "Charlie"));
        std::this_thread::sleep_for(5ms);
    }
    stop = true;
    for (std::thread& reader : readers)
        reader.join();
    EXPECT_EQ(wrong, 0);
    std::string error;
    EXPECT_EQ(TagOf(cache.Read(moving, error)), "Bravo") << "the last version";
}

} // namespace
