// Embedded files: efopen over the application's embeddedfile records, reads in text and base64
// mode through the stream layer, seeks and tells, the slot table and its descriptors, slots tied
// to the instance that opened them, and engines that keep their slots apart.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "compiler/compiler.h"
#include "engine/streams.h"
#include "engine/strings.h"
#include "engine/value_stack.h"
#include "mv/mv.h"
#include "support/application_fixture.h"
#include "text/text.h"
#include "vm/vm.h"

namespace mervato {
namespace {

constexpr int kNotMine = 301;
constexpr int kEndOfFile = 305;

// An application whose files hold the cases of the reads below. Text blocks drop their leading
// blanks and line ends and end with the line before "@}".
const std::string kFiles =
    "embeddedfile \"t.txt\" {@a\r\nb\rc\n@}\n"
    "embeddedfile \"abc\" {@QUJD\n@}\n"
    "embeddedfile \"pad\" {@QUI=QUJD\n@}\n"
    "embeddedfile \"long\" {@QUJDREVG\n R0hJ\n@}\n"
    "embeddedfile \"a.txt\" {@hello\n@}\n"
    "embeddedfile \"mixed\" {@QU JD\nRE-VG\tR0hJ\r\nSks=TE1O\n@}\n";

struct Read {
    int status;
    std::string bytes;
};

class EmbeddedFiles : public testing::ApplicationTest {
protected:
    // efopen(name[, mode]) as the instance calls it: the status, the descriptor in *fd.
    int open(const std::string& name, const char* mode = nullptr, int* fd = nullptr,
             int32_t instance = 0) {
        MVEngineContext* c = ctx();
        call_context_init(&c->call, c, instance, 1);
        EngineContext* lang = host.lang();
        const auto depth = lang->descriptor_top;
        EXPECT_EQ(push_string(lang, static_cast<int>(name.size()), name.data()), 0);
        int nargin = 1;
        if (mode != nullptr) {
            EXPECT_EQ(push_string(lang, -1, mode), 0);
            nargin = 2;
        }
        const int status = efopen(lang, nargin, 1, &c->call);
        if (status != 0) {
            drop_below(lang, 0, nargin);
            return status;
        }
        double x = -1;
        EXPECT_EQ(get_real_scalar(lang, 0, &x), 0);
        drop_below(lang, 0, 1);
        EXPECT_EQ(lang->descriptor_top, depth);
        if (fd != nullptr) *fd = static_cast<int>(x);
        return 0;
    }
    int open_fd(const std::string& name, const char* mode = nullptr) {
        int fd = -1;
        EXPECT_EQ(open(name, mode, &fd), 0) << name;
        return fd;
    }
    Read read(int fd, int maximum) {
        std::vector<char> buffer(static_cast<size_t>(maximum) + 1);
        int count = 0;
        const int status = stream_read(host.lang(), fd, buffer.data(), maximum, false, &count);
        return {status, std::string(buffer.data(), static_cast<size_t>(status == 0 ? count : 0))};
    }
    // The request's answer, its value in *value.
    int control(int fd, IoControlRequest request, int32_t in, int32_t* value = nullptr) {
        int32_t result = 0;
        uint8_t truth = 0;
        const int status = stream_iocontrol(host.lang(), fd, request, in, &result, &truth);
        if (value != nullptr)
            *value = request == IoControlRequest::end_of_file ? truth : result;
        return status;
    }
    int32_t tell(int fd) {
        int32_t position = -1;
        EXPECT_EQ(control(fd, IoControlRequest::tell, 0, &position), 0);
        return position;
    }
    int32_t at_end(int fd) {
        int32_t truth = -1;
        EXPECT_EQ(control(fd, IoControlRequest::end_of_file, 0, &truth), 0);
        return truth;
    }
    // Runs a command line for the instance; the status.
    int run_as(int32_t instance, const std::string& text) {
        MVEngineContext* c = ctx();
        call_context_init(&c->call, c, instance, 1);
        EngineContext* lang = host.lang();
        int status = execute_command_line(lang, text.data(), static_cast<int32_t>(text.size()), true);
        while (status == err::suspended)
            status = vm_run(lang, 0);
        return status;
    }
};

TEST_F(EmbeddedFiles, OpeningAndClosingFollowTheSlotTable) {
    EXPECT_EQ(open("a.txt"), err::badContext);  // no application loaded yet
    compile(kFiles);
    EXPECT_EQ(open("a.txt", "Text"), err::unknownOpt);
    EXPECT_EQ(open("a.txt", "base"), err::unknownOpt);
    EXPECT_EQ(open("A.txt"), err::fileNotFound);
    EXPECT_EQ(open("a.tx"), err::fileNotFound);

    std::vector<int> fds;
    for (int k = 0; k < 32; ++k) fds.push_back(open_fd("a.txt", k % 2 ? "base64" : "text"));
    for (int k = 1; k < 32; ++k) EXPECT_EQ(fds[k], fds[0] + k);
    EXPECT_GE(fds[0], kFirstFileDescriptor);
    EXPECT_EQ(open("a.txt"), err::tooManyOpenFiles);

    // The lowest free slot is taken again.
    EXPECT_EQ(close_fd(host.lang(), fds[9]), 0);
    EXPECT_EQ(close_fd(host.lang(), fds[4]), 0);
    EXPECT_EQ(close_fd(host.lang(), fds[4]), kNotMine);
    EXPECT_EQ(read(fds[4], 4).status, kNotMine);
    EXPECT_EQ(open_fd("a.txt"), fds[4]);
    EXPECT_EQ(open_fd("a.txt"), fds[9]);

    // Writing is refused; descriptors past the table or closed are passed on.
    EXPECT_EQ(stream_write(host.lang(), fds[0], "x", 1), 302);
    EXPECT_EQ(read(fds[0] + 32, 4).status, kNotMine);
    EXPECT_EQ(control(fds[0] + 32, IoControlRequest::tell, 0), kNotMine);
    EXPECT_EQ(close_fd(host.lang(), fds[0] + 32), kNotMine);

    // Closing all frees every slot, also when none is open.
    EXPECT_EQ(close_fd(host.lang(), -1), 0);
    EXPECT_EQ(read(fds[0], 4).status, kNotMine);
    EXPECT_EQ(stream_write(host.lang(), fds[0], "x", 1), kNotMine);
    EXPECT_EQ(close_fd(host.lang(), -1), 0);
    EXPECT_EQ(open_fd("a.txt"), fds[0]);
}

TEST_F(EmbeddedFiles, TextReadsDeliverLineEndsAsLf) {
    compile(kFiles);
    const int fd = open_fd("t.txt");
    EXPECT_EQ(read(fd, 100).bytes, "a\nb\nc\n");
    EXPECT_EQ(read(fd, 100).status, kEndOfFile);

    // A CR LF pair split between two reads gives two line ends.
    const int split = open_fd("t.txt");
    EXPECT_EQ(read(split, 2).bytes, "a\n");
    EXPECT_EQ(read(split, 1).bytes, "\n");
    EXPECT_EQ(tell(split), 3);

    // Tell counts stored characters, both of a CR LF pair.
    const int told = open_fd("t.txt");
    EXPECT_EQ(read(told, 3).bytes, "a\nb");
    EXPECT_EQ(tell(told), 4);
    EXPECT_EQ(at_end(told), 0);

    EXPECT_EQ(control(told, IoControlRequest::seek_end, -1), 0);
    EXPECT_EQ(tell(told), 6);
    EXPECT_EQ(at_end(told), 0);
    EXPECT_EQ(read(told, 1).bytes, "\n");
    EXPECT_EQ(at_end(told), 1);

    // Seeks clamp below at 0; requests without meaning here answer 0, 8 is not supported.
    const struct {
        IoControlRequest request;
        int32_t value;
        int32_t position;
    } seeks[] = {
        {IoControlRequest::seek_begin, 5, 5},   {IoControlRequest::seek_current, -2, 3},
        {IoControlRequest::seek_current, -9, 0}, {IoControlRequest::seek_end, -20, 0},
        {IoControlRequest::seek_begin, -3, 0},  {IoControlRequest::seek_end, 0, 7},
    };
    for (const auto& s : seeks) {
        EXPECT_EQ(control(told, s.request, s.value), 0);
        EXPECT_EQ(tell(told), s.position) << s.value;
    }
    EXPECT_EQ(read(told, 4).status, kEndOfFile);
    EXPECT_EQ(control(told, IoControlRequest::before_raw_read, 0), 0);
    EXPECT_EQ(control(told, IoControlRequest::flush, 0), 0);
    EXPECT_EQ(control(told, IoControlRequest::bytes_available, 0), 1000);
}

TEST_F(EmbeddedFiles, Base64ReadsDecodeUpToTheFirstShortGroup) {
    compile(kFiles);
    const int abc = open_fd("abc", "base64");
    EXPECT_EQ(read(abc, 100).bytes, "ABC");
    EXPECT_EQ(read(abc, 100).status, kEndOfFile);

    const int pad = open_fd("pad", "base64");
    EXPECT_EQ(read(pad, 100).bytes, "AB");
    EXPECT_EQ(read(pad, 100).status, kEndOfFile);

    // Small reads take decoded bytes that wait from one call to the next.
    const int bytes = open_fd("long", "base64");
    std::string pieces;
    for (int n : {1, 1, 2, 4, 1}) pieces += read(bytes, n).bytes + "|";
    EXPECT_EQ(pieces, "A|B|CD|EFGH|I|");
    EXPECT_EQ(read(bytes, 1).status, kEndOfFile);

    // Reads of every size give the same bytes, whatever stands between the letters; the pad
    // ends the data.
    for (int size = 1; size <= 12; ++size) {
        const int fd = open_fd("mixed", "base64");
        std::string all;
        Read r{};
        while ((r = read(fd, size)).status == 0) {
            EXPECT_LE(r.bytes.size(), static_cast<size_t>(size));
            all += r.bytes;
        }
        EXPECT_EQ(r.status, kEndOfFile) << size;
        EXPECT_EQ(all, "ABCDEFGHIJK") << size;
        EXPECT_EQ(tell(fd), 11) << size;
    }

    // Tell counts delivered bytes; seeks read from the start or on from the position.
    const int seek = open_fd("long", "base64");
    EXPECT_EQ(control(seek, IoControlRequest::seek_begin, 1), 0);
    EXPECT_EQ(tell(seek), 1);
    EXPECT_EQ(read(seek, 2).bytes, "BC");
    EXPECT_EQ(control(seek, IoControlRequest::seek_current, 2), 0);
    EXPECT_EQ(read(seek, 1).bytes, "F");
    EXPECT_EQ(control(seek, IoControlRequest::seek_end, -2), 0);
    EXPECT_EQ(tell(seek), 7);
    EXPECT_EQ(read(seek, 9).bytes, "HI");
    EXPECT_EQ(control(seek, IoControlRequest::seek_begin, 20), kEndOfFile);
    EXPECT_EQ(tell(seek), 9);
    EXPECT_EQ(at_end(seek), 1);

    EXPECT_EQ(control(seek, IoControlRequest::bytes_available, 0), 1000);
    EXPECT_EQ(control(seek, IoControlRequest::before_raw_read, 0), 12);
    EXPECT_EQ(control(seek, IoControlRequest::flush, 0), 0);
    EXPECT_EQ(control(open_fd("t.txt"), IoControlRequest::before_raw_read, 0), 0);
}

// Data of 1000 bytes in lines of 60 characters, read in pieces of several sizes, then sought
// from the end.
TEST_F(EmbeddedFiles, Base64DataInLinesReadsWhole) {
    std::string data(1000, '\0');
    for (size_t k = 0; k < data.size(); ++k) data[k] = static_cast<char>((k * 37 + 11) % 256);
    char encoded[1600];
    int32_t length = 0;
    ASSERT_TRUE(base64_encode(reinterpret_cast<const uint8_t*>(data.data()), 1000, encoded,
                              sizeof encoded, &length));
    compile("embeddedfile \"data\" {@" + std::string(encoded, static_cast<size_t>(length)) +
            "\r\n@}\n");
    for (int size : {1, 7, 16, 100, 999, 4096}) {
        const int fd = open_fd("data", "base64");
        std::string all;
        Read r{};
        while ((r = read(fd, size)).status == 0) all += r.bytes;
        EXPECT_EQ(r.status, kEndOfFile) << size;
        EXPECT_EQ(all, data) << size;
    }
    const int fd = open_fd("data", "base64");
    EXPECT_EQ(control(fd, IoControlRequest::seek_end, -10), 0);
    EXPECT_EQ(tell(fd), 990);
    EXPECT_EQ(read(fd, 100).bytes, data.substr(990));
}

// The first content ends inside a group, and the next record's words hold base64 letters (its
// kind word 47 is "/", its name base64 text) that would complete it: the decoder is given the
// content alone. The last file's content ends the used record words.
TEST_F(EmbeddedFiles, TheDecoderStopsAtTheEndOfTheContent) {
    compile("embeddedfile \"first\" {@ QUJDRE  \n \n@}\n"
            "embeddedfile \"QUJDQUJD\" {@QUJD\n@}\n"
            "embeddedfile \"last\" {@REVG\n@}");
    for (const char* name : {"first", "QUJDQUJD"}) {
        const int fd = open_fd(name, "base64");
        EXPECT_EQ(read(fd, 100).bytes, "ABC") << name;
        EXPECT_EQ(read(fd, 100).status, kEndOfFile) << name;
    }
    const int last = open_fd("last", "base64");
    EXPECT_EQ(read(last, 100).bytes, "DEF");
    EXPECT_EQ(read(last, 100).status, kEndOfFile);
}

// The language's own file built-ins read an embedded file through the hooks.
TEST_F(EmbeddedFiles, FileBuiltInsReadThroughTheHooks) {
    compile(kFiles);
    host.take_output(1);
    ASSERT_EQ(host.run("f = efopen('long', 'base64'); fprintf('%s;', char(fread(f)'));"
                       "fseek(f, 3); fprintf('%d;', ftell(f)); fprintf('%s;', char(fread(f, 2)'));"
                       "fprintf('%d;', feof(f)); fclose(f);"
                       "g = efopen('t.txt'); fprintf('%d;', double(fgetl(g))); fclose(g);"),
              0);
    EXPECT_EQ(host.take_output(1), "ABCDEFGHI;3;DE;0;97;");
    EXPECT_EQ(host.run("fread(f)"), kNotMine);
}

// A slot reads the file of the instance that opened it, whatever instance is current, and goes
// with that file; recompiling a single application frees every slot.
TEST_F(EmbeddedFiles, SlotsBelongToTheInstanceThatOpenedThem) {
    compile(kFiles + "variables s\n");
    const testing::CompileOutcome other = testing::compile_application(
        host, "variables t\nembeddedfile \"a.txt\" {@other\n@}\n", false, "other.mv");
    ASSERT_EQ(other.status, 0);
    ASSERT_EQ(run_as(other.instance, "global g; g = efopen('a.txt');"), 0);
    host.take_output(1);
    ASSERT_EQ(run_as(0, "global g; disp(char(fread(g, 5)')); fseek(g, 0);"), 0);
    EXPECT_EQ(host.take_output(1), "other\r\n");
    const int mine = open_fd("a.txt");
    EXPECT_EQ(read(mine, 5).bytes, "hello");

    ASSERT_EQ(mv_close_instance(host.holder(), other.instance), 0);
    EXPECT_EQ(run_as(0, "global g; fread(g)"), kNotMine);
    EXPECT_EQ(read(mine, 9).bytes, "\n");  // instance 0's slot stays

    const int again = open_fd("a.txt");
    compile(kFiles);
    EXPECT_EQ(read(again, 1).status, kNotMine);
    EXPECT_EQ(open_fd("a.txt"), again);
}

// Two engines have their own slots: the same descriptor number reads each engine's file.
TEST_F(EmbeddedFiles, EnginesKeepTheirSlotsApart) {
    compile(kFiles);
    testing::MVTestHost second(size_t{4} << 20, size_t{64} << 20);
    ASSERT_EQ(second.create_status(), 0);
    ASSERT_EQ(testing::compile_application(second, "embeddedfile \"a.txt\" {@other\n@}\n").status,
              0);
    const int fd = open_fd("a.txt");
    MVEngineContext* c2 = second.ctx();
    call_context_init(&c2->call, c2, 0, 1);
    ASSERT_EQ(push_string(second.lang(), -1, "a.txt"), 0);
    ASSERT_EQ(efopen(second.lang(), 1, 1, &c2->call), 0);
    double fd2 = 0;
    ASSERT_EQ(get_real_scalar(second.lang(), 0, &fd2), 0);
    drop_below(second.lang(), 0, 1);

    char buffer[8] = {};
    int count = 0;
    ASSERT_EQ(stream_read(second.lang(), static_cast<int>(fd2), buffer, 5, false, &count), 0);
    EXPECT_EQ(std::string(buffer, static_cast<size_t>(count)), "other");
    EXPECT_EQ(close_fd(host.lang(), fd), 0);
    EXPECT_EQ(read(fd, 5).status, kNotMine);
    ASSERT_EQ(stream_read(second.lang(), static_cast<int>(fd2), buffer, 5, false, &count), 0);
    EXPECT_EQ(std::string(buffer, static_cast<size_t>(count)), "\n");
    if (static_cast<int>(fd2) != fd) {
        // Bases differ: neither engine claims the other's descriptor.
        EXPECT_EQ(read(static_cast<int>(fd2), 1).status, kNotMine);
    }
}

}  // namespace
}  // namespace mervato
