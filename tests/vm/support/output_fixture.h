// An engine whose descriptor 1 and 2 are recording "+write" streams (line end LF unless a test
// installs its own rows), with builders for the values that the display, printf and error tests
// push: typed arrays from their elements, cells and structures, function values and objects.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/support/engine_fixture.h"
#include "vm/vm.h"

namespace mervato::testing {

using Dims = std::vector<int32_t>;

/// One descriptor's "+write" and "+iocbuffering" rows: what reaches it, and the events in a
/// log shared by all recorders ("name<-fd:bytes").
struct Recorder {
    std::string name;
    int fd = 0;
    int write_answer = 0;
    std::string written;
    std::vector<int> buffering;
    std::vector<std::string>* log = nullptr;

    static int write_hook(EngineContext*, int fd, const char* bytes, int length, void* user) {
        auto* r = static_cast<Recorder*>(user);
        if (fd != r->fd) return err::badFileID;
        r->written.append(bytes, static_cast<size_t>(length));
        if (r->log) {
            std::string event = r->name;
            event.append("<-").append(std::to_string(fd)).append(":");
            event.append(bytes, static_cast<size_t>(length));
            r->log->push_back(event);
        }
        return r->write_answer;
    }
    static int buffering_hook(EngineContext*, int fd, int on, void* user) {
        auto* r = static_cast<Recorder*>(user);
        if (fd != r->fd) return err::badFileID;
        r->buffering.push_back(on);
        return 0;
    }
    /// Its row of the hook ("+write" or "+iocbuffering"); the flag byte of "+write" rows is the
    /// line end (1 LF, 2 CR LF, other CR).
    ExtensionEntry row(const char* hook, uint8_t flag = 0) {
        ExtensionEntry e{};
        const bool write = std::strcmp(hook, kWriteHook) == 0;
        e.handler = write ? as_handler(write_hook) : as_handler(buffering_hook);
        e.user_data = this;
        std::strncpy(e.name, hook, sizeof e.name - 1);
        e.min_in = flag;
        return e;
    }
};

class OutputTest : public ::testing::Test {
  public:
    void SetUp() override {
        ctx = block.create_and_reset();
        ASSERT_NE(ctx, nullptr);
        out = &recorder("out", 1);
        err = &recorder("err", 2);
    }

    /// Installs the rows as one appended table (the terminator is added).
    void install(std::vector<ExtensionEntry> rows) {
        rows.push_back({});
        tables.push_back(std::make_unique<std::vector<ExtensionEntry>>(std::move(rows)));
        ASSERT_EQ(install_extension_table(ctx, tables.back()->data(), false), 0);
    }
    /// A recorder of the descriptor, logging into the shared log.
    Recorder& recorder(const std::string& name, int fd) {
        recorders.push_back(std::make_unique<Recorder>());
        Recorder& r = *recorders.back();
        r.name = name;
        r.fd = fd;
        r.log = &log;
        return r;
    }
    /// Installs the rows of descriptors 1 and 2 (flag byte: the line end).
    void install_outputs(uint8_t flag = 1) {
        install(
            {out->row(kWriteHook, flag), out->row(kIoBufferingHook), err->row(kWriteHook, flag)});
    }

    /// Sets the format letter and precision, as format would.
    void set_format(char letter, int precision) {
        ctx->display.format = letter;
        ctx->display.precision = precision;
    }

    /// Displays the top value on descriptor 1 and returns what was written; the result of
    /// display_value goes to *result.
    std::string shown(int* result = nullptr) {
        out->written.clear();
        const int r = display_value(ctx, 1, 1);
        if (result) *result = r;
        EXPECT_TRUE(result || r == 0) << "display_value answered " << r;
        return out->written;
    }

    // -----------------------------------------------------------------------------------------
    // Builders.

    void push_matrix_rows(int32_t rows, int32_t cols, std::vector<double> re,
                          std::vector<double> im = {}) {
        double *r = nullptr, *i = nullptr;
        ASSERT_EQ(push_matrix(ctx, rows, cols, &r, im.empty() ? nullptr : &i), 0);
        std::copy(re.begin(), re.end(), r);
        std::copy(im.begin(), im.end(), i);
    }
    void push_nd(Dims dims, std::vector<double> re) {
        double* r = nullptr;
        ASSERT_EQ(push_nd_double(ctx, static_cast<int>(dims.size()), dims.data(), &r, nullptr), 0);
        std::copy(re.begin(), re.end(), r);
    }
    void push_single(Dims dims, std::vector<float> re, std::vector<float> im = {}) {
        float *r = nullptr, *i = nullptr;
        ASSERT_EQ(push_nd_single(ctx, static_cast<int>(dims.size()), dims.data(), &r,
                                 im.empty() ? nullptr : &i),
                  0);
        std::copy(re.begin(), re.end(), r);
        std::copy(im.begin(), im.end(), i);
    }
    /// An integer array of the class; the elements are cut to the class width.
    void push_ints(ArrayClass cls, Dims dims, std::vector<int64_t> values) {
        const int32_t size = class_element_size(cls);
        void* data = nullptr;
        ASSERT_EQ(push_int_array(ctx, static_cast<int>(dims.size()), dims.data(), size,
                                 is_unsigned_class(cls), &data),
                  0);
        for (size_t k = 0; k < values.size(); ++k)
            std::memcpy(static_cast<uint8_t*>(data) + k * size, &values[k],
                        static_cast<size_t>(size));
    }
    void push_logicals(Dims dims, std::vector<uint8_t> values) {
        uint8_t* data = nullptr;
        ASSERT_EQ(push_logical_array(ctx, static_cast<int>(dims.size()), dims.data(), &data), 0);
        std::copy(values.begin(), values.end(), data);
    }
    void push_chars(Dims dims, const std::string& chars) {
        uint16_t* data = nullptr;
        ASSERT_EQ(push_char_array(ctx, static_cast<int>(dims.size()), dims.data(), &data), 0);
        for (size_t k = 0; k < chars.size(); ++k)
            data[k] = static_cast<uint8_t>(chars[k]);
    }
    SymbolId intern(const char* name) {
        SymbolId id = 0;
        EXPECT_EQ(name_pool_intern(ctx, name, static_cast<int>(std::strlen(name)), 32, &id), 0);
        return id;
    }
    /// A function reference to the name (its length, library 0, the name, a NUL).
    void push_function_reference(const std::string& name) {
        void* data = nullptr;
        const auto n = static_cast<int32_t>(name.size());
        ASSERT_EQ(push_binary(ctx, tag_word(BinaryTag::function_reference), n + 5, &data), 0);
        const auto length = static_cast<int16_t>(n);
        std::memcpy(data, &length, 2);
        std::memset(static_cast<char*>(data) + 2, 0, 2);
        std::memcpy(static_cast<char*>(data) + 4, name.data(), name.size());
        static_cast<char*>(data)[4 + n] = 0;
    }
    /// A function handle binding the value on top to the named function.
    void push_function_handle(const char* name) {
        ASSERT_EQ(push_marker(ctx, intern(name)), 0);
        ASSERT_EQ(make_list(ctx, 2, false, nullptr, 0), 0);
        // The list's elements become the handle's data: the bound value, then the marker.
        ValueDescriptor* d = value_descriptor(ctx, 0);
        d->kind = kind_bit(ValueKind::binary);
        d->extra = tag_word(BinaryTag::function_handle);
    }
    /// Turns the List value on top into an object of the class.
    void make_object(const char* class_name) {
        value_descriptor(ctx, 0)->extra = intern(class_name);
    }

    void push_text(const std::string& text) {
        ASSERT_EQ(push_string(ctx, static_cast<int>(text.size()), text.data()), 0);
    }
    void push_number(double x) { ASSERT_EQ(push_real(ctx, x), 0); }
    void push_row(std::vector<double> values) {
        push_matrix_rows(1, static_cast<int32_t>(values.size()), values);
    }

    // -----------------------------------------------------------------------------------------
    // Readers.

    /// The char array at the depth as 8-bit text (low bytes); "<not text>" for another value.
    std::string text_at(int depth) {
        if (!is_binary(*value_descriptor(ctx, depth), BinaryTag::char_array)) return "<not text>";
        const ArrayView v = view_array(ctx, depth);
        const auto* chars = static_cast<const uint16_t*>(v.elements);
        std::string text;
        for (int32_t k = 0; k < v.numel; ++k)
            text.push_back(static_cast<char>(chars[k]));
        return text;
    }
    /// The elements of a plain double matrix at the depth, row by row.
    std::vector<double> numbers_at(int depth) {
        const ValueDescriptor* d = value_descriptor(ctx, depth);
        EXPECT_TRUE(is_plain_double(*d)) << "kind " << d->kind << " extra " << d->extra;
        const auto* data = reinterpret_cast<const double*>(value_data(ctx, depth));
        return std::vector<double>(data, data + d->size);
    }

    EngineBlock block{64 * 1024};
    EngineContext* ctx = nullptr;
    std::vector<std::unique_ptr<std::vector<ExtensionEntry>>> tables;
    std::vector<std::unique_ptr<Recorder>> recorders;
    std::vector<std::string> log;
    Recorder* out = nullptr;
    Recorder* err = nullptr;
};

}  // namespace mervato::testing
