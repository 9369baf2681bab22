// Fake streams for the tests of the stream layer and the stream built-ins: one FakeStream owns
// one descriptor and serves the five stream hooks over a byte string with an int32 position,
// recording what reaches it. Rows are installed in tables that the fixture keeps alive.
#pragma once

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "engine_fixture.h"

namespace mervato::testing {

struct FakeStream {
    std::string name;
    int fd = 0;
    std::vector<std::string>* log = nullptr;  // shared event log: "name<-fd:bytes" and the like

    // "+write": what was written, and the answer for the owned descriptor.
    std::string written;
    int write_answer = 0;
    std::vector<int> buffering;  // the on arguments of "+iocbuffering"

    // "+read" over data from position; past `available` it answers 0 with no byte.
    std::string data;
    int32_t position = 0;
    size_t available = SIZE_MAX;
    int read_answer = 0;  // when not 0, every read answers it (after delivering nothing)
    std::vector<int> read_requests;

    // "+iocontrol": requests answered 1000 or 302, and the log of {request, value}.
    std::set<int> not_supported;
    std::set<int> io_error;
    std::vector<std::pair<int, int32_t>> controls;

    // "+fclose".
    std::vector<int> closes;
    int close_answer = 0;
    int close_all_answer = 0;

    void note(const std::string& event) {
        if (log) log->push_back(name + event);
    }

    static int write_hook(EngineContext*, int fd, const char* bytes, int length, void* user) {
        auto* s = static_cast<FakeStream*>(user);
        if (fd != s->fd) return err::badFileID;
        s->written.append(bytes, static_cast<size_t>(length));
        s->note("<-" + std::to_string(fd) + ":" + std::string(bytes, length));
        return s->write_answer;
    }
    static int read_hook(EngineContext*, int fd, char* buffer, int maximum, int* count,
                         void* user) {
        auto* s = static_cast<FakeStream*>(user);
        if (fd != s->fd) return err::badFileID;
        s->read_requests.push_back(maximum);
        *count = 0;
        if (s->read_answer != 0) return s->read_answer;
        const size_t pos = static_cast<size_t>(s->position);
        if (pos >= s->data.size()) return err::eof;
        const size_t limit = std::min(s->data.size(), s->available);
        const size_t n = pos >= limit ? 0 : std::min<size_t>(maximum, limit - pos);
        std::memcpy(buffer, s->data.data() + pos, n);
        s->position += static_cast<int32_t>(n);
        *count = static_cast<int>(n);
        return 0;
    }
    static int control_hook(EngineContext*, int fd, IoControlRequest request, int32_t* value,
                            void* user) {
        auto* s = static_cast<FakeStream*>(user);
        if (fd != s->fd) return err::badFileID;
        const int r = static_cast<int>(request);
        s->controls.push_back({r, *value});
        if (s->not_supported.count(r)) return err::notSupported;
        if (s->io_error.count(r)) return err::ioErr;
        const auto size = static_cast<int32_t>(s->data.size());
        switch (request) {
            case IoControlRequest::end_of_file:
                *value = s->position >= size ? 1 : 0;
                break;
            case IoControlRequest::seek_begin:
                s->position = *value;
                break;
            case IoControlRequest::seek_current:
                s->position += *value;
                break;
            case IoControlRequest::seek_end:
                s->position = size + *value;
                break;
            case IoControlRequest::tell:
                *value = s->position;
                break;
            case IoControlRequest::bytes_available:
                *value = size - s->position;
                break;
            default:
                break;
        }
        return 0;
    }
    static int buffering_hook(EngineContext*, int fd, int on, void* user) {
        auto* s = static_cast<FakeStream*>(user);
        if (fd != s->fd) return err::badFileID;
        s->buffering.push_back(on);
        return 0;
    }
    static int close_hook(EngineContext*, int fd, void* user) {
        auto* s = static_cast<FakeStream*>(user);
        s->closes.push_back(fd);
        s->note("x" + std::to_string(fd));
        if (fd == -1) return s->close_all_answer;
        return fd == s->fd ? s->close_answer : err::badFileID;
    }

    /// The stream's rows of the named hooks ("+write", "+read", ...), flag byte as given.
    ExtensionEntry row(const char* hook, uint8_t flag = 0, bool with_user = true) {
        ExtensionEntry e{};
        const std::string h = hook;
        if (h == kWriteHook) e.handler = as_handler(write_hook);
        if (h == kReadHook) e.handler = as_handler(read_hook);
        if (h == kIoControlHook) e.handler = as_handler(control_hook);
        if (h == kIoBufferingHook) e.handler = as_handler(buffering_hook);
        if (h == kCloseHook) e.handler = as_handler(close_hook);
        e.user_data = with_user ? this : nullptr;
        std::strncpy(e.name, hook, sizeof e.name - 1);
        e.min_in = flag;
        return e;
    }
    /// All five rows; the "+write" and "+read" rows carry the flag byte.
    std::vector<ExtensionEntry> rows(uint8_t write_flag = 1, uint8_t read_flag = 1) {
        return {row(kWriteHook, write_flag), row(kReadHook, read_flag), row(kIoControlHook),
                row(kIoBufferingHook), row(kCloseHook)};
    }
};

/// A reset engine over a block with 64 KiB of room and the tables its tests install.
class StreamTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ctx = block.create_and_reset();
        ASSERT_NE(ctx, nullptr);
    }

    /// Installs the rows as one appended table (the terminator is added).
    void install(std::vector<ExtensionEntry> rows) {
        rows.push_back({});
        tables.push_back(std::make_unique<std::vector<ExtensionEntry>>(std::move(rows)));
        ASSERT_EQ(install_extension_table(ctx, tables.back()->data(), false), 0);
    }

    /// A stream on the descriptor whose rows log into the shared log.
    FakeStream& stream(const std::string& name, int fd) {
        streams.push_back(std::make_unique<FakeStream>());
        FakeStream& s = *streams.back();
        s.name = name;
        s.fd = fd;
        s.log = &log;
        return s;
    }

    void restrict_frame(bool on = true) {
        ASSERT_GE(ctx->innermost_frame, 0);
        frame_at(ctx, ctx->innermost_frame)->restricted = on ? 1 : 0;
    }

    void push_text(const std::string& text) {
        ASSERT_EQ(push_string(ctx, static_cast<int>(text.size()), text.data()), 0);
    }
    void push_number(double x) { ASSERT_EQ(push_real(ctx, x), 0); }
    void push_row(std::vector<double> values) {
        double* re = nullptr;
        ASSERT_EQ(push_matrix(ctx, 1, static_cast<int32_t>(values.size()), &re, nullptr), 0);
        if (!values.empty()) std::memcpy(re, values.data(), 8 * values.size());
    }

    /// The char array at the depth as 8-bit text (low bytes); "<not text>" for another value.
    std::string text_at(int depth) {
        if (!is_binary(*value_descriptor(ctx, depth), BinaryTag::char_array)) return "<not text>";
        const ArrayView v = view_array(ctx, depth);
        const auto* chars = static_cast<const uint16_t*>(v.elements);
        std::string out;
        for (int32_t k = 0; k < v.numel; ++k)
            out.push_back(static_cast<char>(chars[k]));
        return out;
    }
    /// The 16-bit characters of the char array at the depth.
    std::vector<uint16_t> chars_at(int depth) {
        const ArrayView v = view_array(ctx, depth);
        const auto* chars = static_cast<const uint16_t*>(v.elements);
        return std::vector<uint16_t>(chars, chars + v.numel);
    }
    /// The elements of a plain double matrix at the depth, row by row.
    std::vector<double> numbers_at(int depth) {
        const ValueDescriptor* d = value_descriptor(ctx, depth);
        EXPECT_TRUE(is_plain_double(*d)) << "kind " << d->kind << " extra " << d->extra;
        const auto* data = reinterpret_cast<const double*>(value_data(ctx, depth));
        return std::vector<double>(data, data + d->size);
    }
    std::vector<int32_t> dims_at(int depth) {
        int32_t ndims = 0, dims[8] = {};
        EXPECT_EQ(get_dims(ctx, depth, &ndims, dims, nullptr), 0);
        return std::vector<int32_t>(dims, dims + ndims);
    }
    /// Number of stacked values above the base frame's area.
    int32_t stack_words() const { return ctx->descriptor_top; }

    EngineBlock block{64 * 1024};
    EngineContext* ctx = nullptr;
    std::vector<std::unique_ptr<std::vector<ExtensionEntry>>> tables;
    std::vector<std::unique_ptr<FakeStream>> streams;
    std::vector<std::string> log;
};

}  // namespace mervato::testing
