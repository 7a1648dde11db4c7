#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "FileSizeLimit.h"
#include "FileStream.h"
#include "KernelTesting.h"
#include "TempFiles.h"
#include "TextConversion.h"

using kernel::FileStream;

namespace {

// Reads every piece GetLine gives with the given buffer size.
std::vector<std::string> Lines(const std::filesystem::path& p, const char* mode, int size)
{
    FileStream f;
    EXPECT_TRUE(f.Open(p.string().c_str(), mode));
    std::vector<std::string> out;
    std::vector<char> buf(static_cast<std::size_t>(size));
    while (f.GetLine(buf.data(), size) != nullptr) {
        out.emplace_back(buf.data());
    }
    EXPECT_TRUE(f.Eof());
    EXPECT_FALSE(f.Error());
    return out;
}

// What glibc's fgets gives on the same bytes, after the CR LF pairs have been
// turned into '\n' as text mode does.
std::vector<std::string> ReferenceLines(std::string bytes, bool text, int size)
{
    if (text) {
        std::string translated;
        for (std::size_t i = 0; i < bytes.size(); ++i) {
            if (bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') {
                continue;
            }
            translated.push_back(bytes[i]);
        }
        bytes = translated;
    }
    FILE* f = fmemopen(bytes.data(), bytes.size(), "r");
    std::vector<std::string> out;
    std::vector<char> buf(static_cast<std::size_t>(size));
    if (!bytes.empty()) {
        while (fgets(buf.data(), size, f) != nullptr) {
            out.emplace_back(buf.data());
        }
    }
    if (f) {
        fclose(f);
    }
    return out;
}

} // namespace

TEST(FileStream, TextModeWritesCrLfAndReadsItBack)
{
    test::TempDir dir;
    const auto p = dir / "t.txt";
    {
        FileStream f;
        ASSERT_TRUE(f.Open(p.string().c_str(), "wt"));
        EXPECT_TRUE(f.WriteText("IQTxt v1\nNumSamples 3\n\nend"));
        EXPECT_TRUE(f.Close());
    }
    EXPECT_EQ(test::ReadAll(p), "IQTxt v1\r\nNumSamples 3\r\n\r\nend");
    EXPECT_EQ(Lines(p, "rt", 100), (std::vector<std::string>{"IQTxt v1\n", "NumSamples 3\n", "\n", "end"}));
    EXPECT_EQ(Lines(p, "rb", 100),
              (std::vector<std::string>{"IQTxt v1\r\n", "NumSamples 3\r\n", "\r\n", "end"}));
}

TEST(FileStream, GetLineMatchesFgetsForEveryBufferSize)
{
    // Mixed line ends, lone CRs, a CR at the very end, empty lines and a long line.
    const std::string bytes = "a\r\nbb\ncc\rc\r\r\n\n" + std::string(2000, 'x') + "\r\nlast\r";
    test::TempDir dir;
    const auto p = dir / "mixed.txt";
    test::WriteAll(p, bytes);
    for (int size : {1, 2, 3, 4, 5, 7, 64, 1023, 1024, 4096}) {
        SCOPED_TRACE(size);
        if (size == 1) {
            // fgets with room for the terminator only reads nothing and never ends.
            FileStream f;
            ASSERT_TRUE(f.Open(p.string().c_str(), "rt"));
            char c = 'z';
            EXPECT_EQ(f.GetLine(&c, 1), &c);
            EXPECT_EQ(c, '\0');
            continue;
        }
        EXPECT_EQ(Lines(p, "rt", size), ReferenceLines(bytes, true, size));
        EXPECT_EQ(Lines(p, "rb", size), ReferenceLines(bytes, false, size));
    }
}

// ReadTextLine reads like GetLine, except that in text mode a lone CR also
// ends a line, delivered as '\n' like the other two line ends; the count it
// returns is the length of what it stored, even across a lone CR that falls
// on the stream's internal buffer boundary.
TEST(FileStream, ReadTextLineAlsoEndsLinesAtALoneCr)
{
    std::string bytes = "a\r\nbb\ncc\rc\r\r\n\n" + std::string(2000, 'x') + "\r";
    bytes += std::string(FileStream::kDefaultBufferSize - bytes.size() - 1, 'y') + "\rz\rlast\r";
    std::string lineEndsAsLf;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (bytes[i] == '\r') {
            if (i + 1 < bytes.size() && bytes[i + 1] == '\n') {
                continue;
            }
            lineEndsAsLf.push_back('\n');
        } else {
            lineEndsAsLf.push_back(bytes[i]);
        }
    }
    test::TempDir dir;
    const auto p = dir / "cr.txt";
    test::WriteAll(p, bytes);
    for (const std::size_t size : {std::size_t{2}, std::size_t{3}, std::size_t{64}, std::size_t{4096}}) {
        SCOPED_TRACE(size);
        FileStream f;
        ASSERT_TRUE(f.Open(p.string().c_str(), "rt"));
        std::vector<char> buf(size);
        std::vector<std::string> got;
        while (const std::size_t n = f.ReadTextLine(buf.data(), size)) {
            ASSERT_EQ(buf[n], '\0');
            got.emplace_back(buf.data(), n);
        }
        EXPECT_EQ(got, ReferenceLines(lineEndsAsLf, false, static_cast<int>(size)));
    }
    // In binary mode a CR is an ordinary character.
    FileStream binary;
    ASSERT_TRUE(binary.Open(p.string().c_str(), "rb"));
    std::vector<char> buf(16);
    ASSERT_EQ(binary.ReadTextLine(buf.data(), buf.size()), 3u);
    EXPECT_EQ(std::string(buf.data()), "a\r\n");
}

TEST(FileStream, CrLfSplitAcrossTheReadBufferIsStillOneLineEnd)
{
    test::TempDir dir;
    const auto p = dir / "boundary.txt";
    // Put a CR LF pair exactly across the stream's internal buffer boundary.
    std::string bytes(FileStream::kDefaultBufferSize - 1, 'a');
    bytes += "\r\nnext\r\n";
    test::WriteAll(p, bytes);
    FileStream f;
    ASSERT_TRUE(f.Open(p.string().c_str(), "rt"));
    std::vector<char> buf(FileStream::kDefaultBufferSize + 16);
    ASSERT_NE(f.GetLine(buf.data(), static_cast<int>(buf.size())), nullptr);
    EXPECT_EQ(std::string(buf.data()), std::string(FileStream::kDefaultBufferSize - 1, 'a') + "\n");
    ASSERT_NE(f.GetLine(buf.data(), static_cast<int>(buf.size())), nullptr);
    EXPECT_STREQ(buf.data(), "next\n");
    EXPECT_EQ(f.GetLine(buf.data(), static_cast<int>(buf.size())), nullptr);
    EXPECT_TRUE(f.Eof());
}

TEST(FileStream, BinaryReadWriteSeekTellAndSize)
{
    test::TempDir dir;
    const auto p = dir / "b.bin";
    std::vector<std::uint32_t> values(3 * FileStream::kDefaultBufferSize / 4 + 5);
    for (std::size_t i = 0; i < values.size(); ++i) {
        values[i] = static_cast<std::uint32_t>(i * 2654435761u);
    }
    {
        FileStream f;
        ASSERT_TRUE(f.Open(p.string().c_str(), "wb"));
        EXPECT_EQ(f.Write("HDR\n", 1, 4), 4u);
        EXPECT_EQ(f.Write(values.data(), sizeof(values[0]), values.size()), values.size());
        EXPECT_EQ(f.Tell(), static_cast<std::int64_t>(4 + values.size() * 4));
        EXPECT_EQ(f.Size(), f.Tell());
        EXPECT_TRUE(f.Close());
    }
    FileStream f;
    ASSERT_TRUE(f.Open(p.string().c_str(), "rb"));
    EXPECT_EQ(f.Size(), static_cast<std::int64_t>(4 + values.size() * 4));
    char hdr[4];
    EXPECT_EQ(f.Read(hdr, 1, 4), 4u);
    EXPECT_EQ(std::string(hdr, 4), "HDR\n"); // binary mode leaves the line feed alone
    std::vector<std::uint32_t> back(values.size());
    EXPECT_EQ(f.Read(back.data(), 4, back.size()), back.size());
    EXPECT_EQ(back, values);
    EXPECT_FALSE(f.Eof());
    EXPECT_EQ(f.Read(hdr, 1, 1), 0u);
    EXPECT_TRUE(f.Eof());

    // Seeking clears the end-of-file state; a short read counts whole elements only.
    ASSERT_TRUE(f.Seek(-6, SEEK_END));
    EXPECT_FALSE(f.Eof());
    std::uint32_t two[2];
    EXPECT_EQ(f.Read(two, 4, 2), 1u);
    EXPECT_EQ(two[0], values[values.size() - 2] >> 16 | values.back() << 16);
    ASSERT_TRUE(f.Seek(4 + 8, SEEK_SET));
    EXPECT_EQ(f.Tell(), 12);
    ASSERT_TRUE(f.Seek(4, SEEK_CUR));
    EXPECT_EQ(f.Read(two, 4, 1), 1u);
    EXPECT_EQ(two[0], values[3]);
}

// A move to a byte the read buffer holds stays within the buffer, in either
// direction and by either kind of offset; a move beyond it reads the file
// again. The bytes read after every move are those at the new place.
TEST(FileStream, SeekWithinTheReadBufferKeepsTheBuffer)
{
    test::TempDir dir;
    const auto p = dir / "seek.bin";
    const std::size_t kBuffer = FileStream::kDefaultBufferSize;
    std::string bytes(2 * kBuffer + 1000, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        bytes[i] = static_cast<char>(i * 7 % 251);
    }
    test::WriteAll(p, bytes);
    const auto byteAt = [&](std::int64_t at) { return bytes[static_cast<std::size_t>(at)]; };

    FileStream f;
    ASSERT_TRUE(f.Open(p.string().c_str(), "rb"));
    char c = 0;
    ASSERT_EQ(f.Read(&c, 1, 1), 1u); // fills the buffer with the file's first megabyte
    const auto kEnd = static_cast<std::int64_t>(kBuffer);
    struct Move {
        const char* name;
        std::int64_t offset;
        int whence;
        std::int64_t at;    // the place it reaches
        bool readsTheFile;  // whether the byte there needs a new read
    };
    const Move moves[] = {
        {"forward", 1000, SEEK_SET, 1000, false},
        {"forward by SEEK_CUR", 4096, SEEK_CUR, 1001 + 4096, false},
        {"back by SEEK_CUR", -5000, SEEK_CUR, 5098 - 5000, false},
        {"back to the start", 0, SEEK_SET, 0, false},
        {"last buffered byte", kEnd - 1, SEEK_SET, kEnd - 1, false},
        // The byte just after the buffer is read from the file, but the move
        // itself keeps the buffer: the file is read on from where it stands.
        {"just after the buffer", kEnd, SEEK_SET, kEnd, true},
        {"within the buffer read then", kEnd + 5000, SEEK_SET, kEnd + 5000, false},
        {"past the buffer", 2 * kEnd + 10, SEEK_SET, 2 * kEnd + 10, true},
        {"back before the buffer", 10, SEEK_SET, 10, true},
        {"from the end", -3, SEEK_END, static_cast<std::int64_t>(bytes.size()) - 3, true},
    };
    for (const Move& m : moves) {
        SCOPED_TRACE(m.name);
        const std::size_t before = kernel::testing::FileStreamReadCount();
        ASSERT_TRUE(f.Seek(m.offset, m.whence));
        EXPECT_EQ(f.Tell(), m.at);
        ASSERT_EQ(f.Read(&c, 1, 1), 1u);
        EXPECT_EQ(c, byteAt(m.at));
        EXPECT_EQ(kernel::testing::FileStreamReadCount() > before, m.readsTheFile);
    }

    // At the end of the file: a move back into the buffer clears the
    // end-of-file state, and the file ends again where it did.
    char rest[8];
    ASSERT_EQ(f.Read(rest, 1, sizeof rest), 2u);
    EXPECT_TRUE(f.Eof());
    ASSERT_TRUE(f.Seek(-2, SEEK_CUR));
    EXPECT_FALSE(f.Eof());
    char two[3] = {};
    EXPECT_EQ(f.Read(two, 1, 3), 2u);
    EXPECT_EQ(two[1], bytes.back());
    EXPECT_TRUE(f.Eof());
    EXPECT_FALSE(f.Error());
}

// In text mode the places are those of the file's bytes: a move into the
// buffer onto the CR of a CR LF pair reads the line end, onto its LF the LF.
TEST(FileStream, SeekWithinTheReadBufferInTextMode)
{
    test::TempDir dir;
    const auto p = dir / "seek.txt";
    test::WriteAll(p, "ab\r\ncd\r\n");
    FileStream f;
    ASSERT_TRUE(f.Open(p.string().c_str(), "rt"));
    char line[8];
    ASSERT_NE(f.GetLine(line, sizeof line), nullptr);
    EXPECT_STREQ(line, "ab\n");
    EXPECT_EQ(f.Tell(), 4);
    const std::size_t reads = kernel::testing::FileStreamReadCount();
    ASSERT_TRUE(f.Seek(2, SEEK_SET));
    ASSERT_NE(f.GetLine(line, sizeof line), nullptr);
    EXPECT_STREQ(line, "\n");
    ASSERT_TRUE(f.Seek(3, SEEK_SET));
    char c = 0;
    ASSERT_EQ(f.Read(&c, 1, 1), 1u);
    EXPECT_EQ(c, '\n');
    ASSERT_NE(f.GetLine(line, sizeof line), nullptr);
    EXPECT_STREQ(line, "cd\n");
    EXPECT_EQ(kernel::testing::FileStreamReadCount(), reads);
}

// Writing, a move first writes the pending output out: writes after it land
// at the new place, also inside bytes still pending before the move.
TEST(FileStream, SeekWhileWritingPlacesTheNextWrite)
{
    test::TempDir dir;
    const auto p = dir / "w.bin";
    FileStream f;
    ASSERT_TRUE(f.Open(p.string().c_str(), "wb"));
    ASSERT_TRUE(f.WriteText("abcdef"));
    ASSERT_TRUE(f.Seek(2, SEEK_SET));
    ASSERT_TRUE(f.WriteText("XY"));
    EXPECT_EQ(f.Tell(), 4);
    ASSERT_TRUE(f.Seek(1, SEEK_CUR));
    ASSERT_TRUE(f.WriteText("Z"));
    ASSERT_TRUE(f.Seek(0, SEEK_END));
    ASSERT_TRUE(f.WriteText("!"));
    ASSERT_TRUE(f.Close());
    EXPECT_EQ(test::ReadAll(p), "abXYeZ!");
}

TEST(FileStream, SixtyFourBitOffsets)
{
    test::TempDir dir;
    const auto p = dir / "sparse.bin";
    constexpr std::int64_t kFar = (std::int64_t{5} << 30) + 3; // past 4 GiB
    {
        FileStream f;
        ASSERT_TRUE(f.Open(p.string().c_str(), "wb"));
        ASSERT_TRUE(f.Seek(kFar, SEEK_SET));
        EXPECT_EQ(f.Write("Z", 1, 1), 1u);
        EXPECT_TRUE(f.Close());
    }
    FileStream f;
    ASSERT_TRUE(f.Open(p.string().c_str(), "rb"));
    EXPECT_EQ(f.Size(), kFar + 1);
    ASSERT_TRUE(f.Seek(kFar, SEEK_SET));
    EXPECT_EQ(f.Tell(), kFar);
    char c = 0;
    EXPECT_EQ(f.Read(&c, 1, 1), 1u);
    EXPECT_EQ(c, 'Z');
}

TEST(FileStream, AppendAddsToTheEnd)
{
    test::TempDir dir;
    const auto p = dir / "a.bin";
    test::WriteAll(p, "abc");
    FileStream f;
    ASSERT_TRUE(f.Open(p.string().c_str(), "ab"));
    EXPECT_EQ(f.Tell(), 3);
    EXPECT_EQ(f.Write("de", 1, 2), 2u);
    EXPECT_TRUE(f.Close());
    EXPECT_EQ(test::ReadAll(p), "abcde");
}

TEST(FileStream, OpenFailures)
{
    test::TempDir dir;
    FileStream f;
    EXPECT_FALSE(f.Open((dir / "missing.txt").string().c_str(), "rt"));
    EXPECT_FALSE(f.Open((dir / "no" / "such" / "dir.txt").string().c_str(), "wt"));
    EXPECT_FALSE(f.Open(dir.path().string().c_str(), "rb")); // a folder is not a file
    EXPECT_FALSE(f.Open((dir / "x.txt").string().c_str(), "r+"));
    EXPECT_FALSE(f.Open(static_cast<const char*>(nullptr), "rb"));
    EXPECT_FALSE(f.Open("", "wb"));
    EXPECT_FALSE(f.IsOpen());
    char buf[8];
    EXPECT_EQ(f.GetLine(buf, 8), nullptr);
    EXPECT_EQ(f.Read(buf, 1, 8), 0u);
    EXPECT_EQ(f.Write(buf, 1, 8), 0u);
    EXPECT_TRUE(f.Close());
}

TEST(FileStream, WrongDirectionIsRefused)
{
    test::TempDir dir;
    const auto p = dir / "w.txt";
    test::WriteAll(p, "data\n");
    FileStream r;
    ASSERT_TRUE(r.Open(p.string().c_str(), "rt"));
    EXPECT_FALSE(r.WriteText("x"));
    FileStream w;
    ASSERT_TRUE(w.Open((dir / "v.txt").string().c_str(), "wt"));
    char buf[8];
    EXPECT_EQ(w.GetLine(buf, 8), nullptr);
}

TEST(FileStream, WriteErrorsAreReportedOnClose)
{
    test::TempDir dir;
    const test::FileSizeLimit full(0);
    FileStream f;
    ASSERT_TRUE(f.Open((dir / "x.bin").string().c_str(), "wb"));
    EXPECT_EQ(f.Write("abc", 1, 3), 3u); // still buffered
    EXPECT_FALSE(f.Close());
}

// A file being written shows under its name only once it is whole: until a
// successful Close the old contents stay, and a write that failed, a stream
// discarded or one destroyed before Close leaves the old file and nothing else.
TEST(FileStream, WriteModesReplaceTheFileOnlyWhenItIsWhole)
{
    test::TempDir dir;
    const auto p = dir / "out.txt";
    test::WriteAll(p, "old");
    {
        FileStream f;
        ASSERT_TRUE(f.Open(p.string().c_str(), "wt"));
        ASSERT_TRUE(f.WriteText(std::string(3 << 20, 'x'))); // past the buffer
        EXPECT_EQ(test::ReadAll(p), "old");
        EXPECT_EQ(test::FileNamesIn(dir.path()).size(), 2u); // the file and the one being written
        ASSERT_TRUE(f.Close());
    }
    EXPECT_EQ(test::ReadAll(p).size(), std::size_t{3} << 20);
    EXPECT_EQ(test::FileNamesIn(dir.path()), std::vector<std::string>{"out.txt"});

    enum class End { FailedWrite, Discard, Destroyed };
    for (const End end : {End::FailedWrite, End::Discard, End::Destroyed}) {
        SCOPED_TRACE(static_cast<int>(end));
        test::WriteAll(p, "old");
        {
            FileStream f;
            ASSERT_TRUE(f.Open(p.string().c_str(), "wb"));
            if (end == End::FailedWrite) {
                const test::FileSizeLimit full(1000);
                f.Write(std::string(5000, 'y').data(), 1, 5000);
                EXPECT_FALSE(f.Close());
            } else {
                f.Write("new", 1, 3);
                if (end == End::Discard) {
                    f.Discard();
                }
            }
        }
        EXPECT_EQ(test::ReadAll(p), "old");
        EXPECT_EQ(test::FileNamesIn(dir.path()), std::vector<std::string>{"out.txt"});
    }
}

// Commit puts the file in place and keeps writing to it; Truncate takes back
// what was written after.
TEST(FileStream, CommitKeepsTheStreamOpenAndTruncateUndoesLaterWrites)
{
    test::TempDir dir;
    const auto p = dir / "pair.bin";
    test::WriteAll(p, "previous");
    FileStream f;
    ASSERT_TRUE(f.Open(p.string().c_str(), "wb"));
    f.Write("abc", 1, 3);
    ASSERT_TRUE(f.Commit());
    EXPECT_EQ(test::ReadAll(p), "abc");
    f.Write("def", 1, 3);
    ASSERT_TRUE(f.Flush());
    EXPECT_EQ(test::ReadAll(p), "abcdef");
    ASSERT_TRUE(f.Truncate(3));
    EXPECT_EQ(f.Tell(), 3);
    f.Write("g", 1, 1);
    ASSERT_TRUE(f.Close());
    EXPECT_EQ(test::ReadAll(p), "abcg");
    EXPECT_EQ(test::FileNamesIn(dir.path()), std::vector<std::string>{"pair.bin"});
}

// A target whose path has as many bytes as one path argument takes, in a
// folder whose path leaves less room than the temporary file's name needs:
// written new, in place of a file, and as a pair of files that take their
// names together, the first put back when the second cannot take its name.
TEST(FileStream, ATargetWhosePathIsAsLongAsOnePathArgumentTakesIsWritten)
{
    test::TempDir dir;
    constexpr std::size_t kLongest = PATH_MAX - 1;
    const auto folder = test::DeepFolderFor(dir.path(), "x.siqd", kLongest);
    const auto single = folder / "x.bin";
    const auto header = folder / "x.siqh";
    const auto data = folder / "x.siqd";
    ASSERT_EQ(data.native().size(), kLongest);
    ASSERT_GT((folder / ".kelvo-0123456789abcdef.tmp").native().size(), kLongest);

    for (const bool previous : {false, true}) {
        SCOPED_TRACE(previous ? "in place of a file" : "a new file");
        if (previous) {
            test::WriteAll(single, "old");
        }
        FileStream f;
        ASSERT_TRUE(f.Open(single.c_str(), "wt")) << std::strerror(errno);
        ASSERT_TRUE(f.WriteText("new\n"));
        ASSERT_TRUE(f.Close());
        EXPECT_EQ(test::ReadAll(single), "new\r\n");
        EXPECT_EQ(test::FileNamesIn(folder), std::vector<std::string>{"x.bin"});
    }
    std::filesystem::remove(single);

    test::WriteAll(data, "old data");
    for (const bool headerFails : {true, false}) {
        SCOPED_TRACE(headerFails ? "the header cannot take its name" : "both take their names");
        kernel::testing::SetRenameFailsFor(headerFails ? ".siqh" : "");
        FileStream dataFile;
        FileStream headerFile;
        ASSERT_TRUE(dataFile.Open(data.c_str(), "wb") && headerFile.Open(header.c_str(), "wb"));
        ASSERT_TRUE(dataFile.WriteText("new data") && headerFile.WriteText("new header"));
        const FileStream* failed = kernel::CommitTogether(dataFile, headerFile);
        kernel::testing::SetRenameFailsFor("");
        dataFile.Discard();
        if (headerFails) {
            EXPECT_EQ(failed, &headerFile);
            EXPECT_EQ(test::FileNamesIn(folder), std::vector<std::string>{"x.siqd"});
            EXPECT_EQ(test::ReadAll(data), "old data");
        } else {
            EXPECT_EQ(failed, nullptr);
            EXPECT_EQ(test::FileNamesIn(folder), (std::vector<std::string>{"x.siqd", "x.siqh"}));
            EXPECT_EQ(test::ReadAll(data), "new data");
            EXPECT_EQ(test::ReadAll(header), "new header");
        }
    }
}

// A link's file is replaced and the link kept; the file keeps its permissions.
TEST(FileStream, ReplacingKeepsLinksAndPermissions)
{
    test::TempDir dir;
    const auto real = dir / "real.bin";
    const auto link = dir / "link.bin";
    test::WriteAll(real, "old");
    ASSERT_EQ(::chmod(real.c_str(), 0640), 0);
    std::filesystem::create_symlink(real, link);
    FileStream f;
    ASSERT_TRUE(f.Open(link.string().c_str(), "wb"));
    f.Write("new", 1, 3);
    ASSERT_TRUE(f.Close());
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    EXPECT_EQ(test::ReadAll(real), "new");
    struct stat st {};
    ASSERT_EQ(::stat(real.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
}

// A link is written through to the file it names, or the write is refused
// and both stay as they were; only a link that names no file is replaced.
// Where the file a link names has a path longer than one path argument
// takes, or the links form a loop, the file it stands for cannot be
// replaced by name: replacing the link instead would leave that file with
// its old content.
TEST(FileStream, ALinkIsWrittenThroughOrRefusedAndOnlyADanglingOneIsReplaced)
{
    test::TempDir dir;
    const test::FolderBeyondPathMax deep(dir.path(), PATH_MAX - 1 - std::string("/far.bin").size());
    deep.Write("far.bin", "old");
    test::WriteAll(dir / "near.bin", "old");
    ASSERT_GT(dir.path().native().size() + 1 + deep.Relative("far.bin").size(), std::size_t{PATH_MAX});

    struct Case {
        const char* what;
        std::string target;
        int error; // 0: written
        bool linkStays;
    };
    const Case cases[] = {
        {"a file", "near.bin", 0, true},
        {"a file beyond one path argument", deep.Relative("far.bin"), ENAMETOOLONG, true},
        {"a loop", "link.bin", ELOOP, true},
        {"no file", "missing.bin", 0, false},
        {"below a file", "near.bin/x", ENOTDIR, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto link = dir / "link.bin";
        std::filesystem::create_symlink(c.target, link);
        FileStream f;
        errno = 0;
        const bool opened = f.Open(link.c_str(), "wb");
        EXPECT_EQ(opened, c.error == 0);
        if (opened) {
            f.Write("new", 1, 3);
            ASSERT_TRUE(f.Close());
            EXPECT_EQ(test::ReadAll(link), "new");
        } else {
            EXPECT_EQ(errno, c.error);
        }
        EXPECT_EQ(std::filesystem::is_symlink(link), c.linkStays);
        EXPECT_EQ(test::ReadAll(dir / "near.bin"), c.target == "near.bin" ? "new" : "old");
        EXPECT_EQ(deep.Read("far.bin"), "old");
        EXPECT_EQ(deep.FileNames(), std::vector<std::string>{"far.bin"});
        EXPECT_EQ(test::FileNamesIn(dir.path()), (std::vector<std::string>{deep.Top(), "link.bin", "near.bin"}));
        std::filesystem::remove(link);
        test::WriteAll(dir / "near.bin", "old");
    }
}

// In a shared folder (everyone may write, sticky bit) anyone may plant a
// link under the name another user is about to write: only a link of the
// writer's own or of the folder's owner is followed there. Another user's
// link is refused, and the file it names and the link stay as they were.
TEST(FileStream, AnotherUsersLinkInASharedFolderIsNotFollowed)
{
    test::TempDir dir;
    const auto shared = dir / "shared";
    std::filesystem::create_directory(shared);
    ASSERT_EQ(::chmod(shared.c_str(), 01777), 0);
    const auto victim = dir / "victim.bin";
    test::WriteAll(victim, "old");
    const auto link = shared / "out.bin";
    std::filesystem::create_symlink(victim, link);
    const uid_t other = ::geteuid() == 65534 ? 65533 : 65534;
    if (::lchown(link.c_str(), other, static_cast<gid_t>(-1)) != 0) {
        GTEST_SKIP() << "giving a link to another user needs root";
    }

    struct Case {
        const char* what;
        uid_t folderOwner;
        bool followed;
    };
    const Case cases[] = {
        {"the folder is this user's", ::geteuid(), false},
        {"the folder is the link owner's", other, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(::chown(shared.c_str(), c.folderOwner, static_cast<gid_t>(-1)), 0);
        ASSERT_EQ(::chmod(shared.c_str(), 01777), 0);
        FileStream f;
        errno = 0;
        const bool opened = f.Open(link.c_str(), "wb");
        EXPECT_EQ(opened, c.followed);
        if (opened) {
            f.Write("new", 1, 3);
            ASSERT_TRUE(f.Close());
        } else {
            EXPECT_EQ(errno, EACCES);
        }
        EXPECT_TRUE(std::filesystem::is_symlink(link));
        EXPECT_EQ(test::ReadAll(victim), c.followed ? "new" : "old");
        EXPECT_EQ(test::FileNamesIn(shared), std::vector<std::string>{"out.bin"});
        test::WriteAll(victim, "old");
    }

    // Nor is another user's link that stands for a folder of the path, or
    // that a link of this user's leads to.
    ASSERT_EQ(::chown(shared.c_str(), ::geteuid(), static_cast<gid_t>(-1)), 0);
    ASSERT_EQ(::chmod(shared.c_str(), 01777), 0);
    const auto folderLink = shared / "d";
    std::filesystem::create_symlink(dir.path(), folderLink);
    ASSERT_EQ(::lchown(folderLink.c_str(), other, static_cast<gid_t>(-1)), 0);
    const auto ownLink = dir / "own.bin";
    std::filesystem::create_symlink(link, ownLink);
    for (const std::filesystem::path& name : {folderLink / "victim.bin", ownLink}) {
        SCOPED_TRACE(name.string());
        FileStream f;
        errno = 0;
        EXPECT_FALSE(f.Open(name.c_str(), "wb"));
        EXPECT_EQ(errno, EACCES);
        EXPECT_EQ(test::ReadAll(victim), "old");
    }
    std::filesystem::remove(folderLink);
    std::filesystem::remove(ownLink);

    // The writer's own link in the same folder is followed.
    ASSERT_EQ(::lchown(link.c_str(), ::geteuid(), static_cast<gid_t>(-1)), 0);
    ASSERT_EQ(::chown(shared.c_str(), other, static_cast<gid_t>(-1)), 0);
    ASSERT_EQ(::chmod(shared.c_str(), 01777), 0);
    FileStream f;
    ASSERT_TRUE(f.Open(link.c_str(), "wb"));
    f.Write("own", 1, 3);
    ASSERT_TRUE(f.Close());
    EXPECT_EQ(test::ReadAll(victim), "own");
}

// Folders, devices and pipes are refused in every mode, at once: a pipe with
// no one at its other end must not keep the open waiting. The refusal sets
// errno, by which callers choose their message, so none is left over from
// an earlier failure.
TEST(FileStream, OnlyRegularFilesAreOpened)
{
    test::TempDir dir;
    const auto fifo = dir / "pipe";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string folder = dir.path().string();
    for (const std::string& name : {folder, fifo.string(), std::string("/dev/zero"), std::string("/dev/full")}) {
        if (!std::filesystem::exists(name)) {
            continue;
        }
        for (const char* mode : {"rt", "rb", "wt", "wb", "ab"}) {
            SCOPED_TRACE(name + " " + mode);
            FileStream f;
            errno = ENAMETOOLONG;
            EXPECT_FALSE(f.Open(name.c_str(), mode));
            EXPECT_NE(errno, ENAMETOOLONG);
        }
    }
    EXPECT_EQ(test::FileNamesIn(dir.path()), std::vector<std::string>{"pipe"});
}

// Names that are not UTF-8 reach the very file they name, through wide text.
TEST(FileStream, NamesThatAreNotUtf8ReachTheirOwnFile)
{
    test::TempDir dir;
    const std::string latin1 = dir.path().string() + "/caf\xe9.txt";
    const std::string other = dir.path().string() + "/caf\xe8.txt";
    test::WriteAll(latin1, "e acute");
    test::WriteAll(other, "e grave");
    const std::wstring wide = kernel::FileNameToWide(latin1);
    FileStream f;
    ASSERT_TRUE(f.Open(wide.c_str(), "rb"));
    char buf[16] = {};
    EXPECT_EQ(f.Read(buf, 1, sizeof buf - 1), 7u);
    EXPECT_STREQ(buf, "e acute");
    ASSERT_TRUE(f.Open(wide.c_str(), "wb"));
    f.Write("new", 1, 3);
    ASSERT_TRUE(f.Close());
    EXPECT_EQ(test::ReadAll(latin1), "new");
    EXPECT_EQ(test::ReadAll(other), "e grave");
    EXPECT_EQ(test::FileNamesIn(dir.path()).size(), 2u);
}

TEST(FileStream, NonAsciiNamesAreUtf8OnDisk)
{
    test::TempDir dir;
    const std::wstring name = test::Wide(dir.path()) + L"/r\u00e9sum\u00e9 \u6ce2\u5f62.iqtxt";
    {
        FileStream f;
        ASSERT_TRUE(f.Open(name.c_str(), "wt"));
        EXPECT_TRUE(f.WriteText("x\n"));
        EXPECT_TRUE(f.Close());
    }
    EXPECT_EQ(test::ReadAll(dir.path() / "r\xc3\xa9sum\xc3\xa9 \xe6\xb3\xa2\xe5\xbd\xa2.iqtxt"), "x\r\n");
}

TEST(FileStream, TextModeReadTranslatesLikeGetLine)
{
    test::TempDir dir;
    const auto p = dir / "r.txt";
    test::WriteAll(p, "1\r\n2\r3\n\r\n");
    FileStream f;
    ASSERT_TRUE(f.Open(p.string().c_str(), "rt"));
    char buf[16] = {};
    EXPECT_EQ(f.Read(buf, 1, sizeof buf), 7u);
    EXPECT_EQ(std::string(buf, 7), "1\n2\r3\n\n");
}
