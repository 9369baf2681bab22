// Reading and writing the image appended to an executable. Every chunk length is checked
// against the bytes left in the file and against compressBound of the requested size before a
// buffer is allocated, so a corrupt length never asks for more memory than the image can hold.
#include <zlib.h>

#include <cstring>
#include <memory>

#include "host/document.h"

namespace mervato {

namespace {

// Combines single bytes, so the result does not depend on the byte order of the machine: 10 27 00
// 00 (hexadecimal) gives 0x2710, or 10000. Widening before the shift keeps the top byte out of a
// signed int's sign bit.
uint32_t read_u32_le(const unsigned char b[4]) {
    return uint32_t{b[0]} | uint32_t{b[1]} << 8 | uint32_t{b[2]} << 16 | uint32_t{b[3]} << 24;
}

void write_u32_le(uint32_t v, unsigned char b[4]) {
    b[0] = static_cast<unsigned char>(v);
    b[1] = static_cast<unsigned char>(v >> 8);
    b[2] = static_cast<unsigned char>(v >> 16);
    b[3] = static_cast<unsigned char>(v >> 24);
}

int64_t file_position(std::FILE* f) {
    return static_cast<int64_t>(ftello(f));
}

// A failure sticks: after one short write every later call is refused. Thus position counts only
// blocks written completely.
bool put_bytes(AppImageWriter* w, const void* data, size_t bytes) {
    if (w->failed || std::fwrite(data, 1, bytes, w->file) != bytes) {
        w->failed = true;
        return false;
    }
    w->position += static_cast<int64_t>(bytes);
    return true;
}

}  // namespace

// The form of a chunk follows from the requested size alone: up to kAppImageRawBytes it is stored
// bare, above that as a four-byte length and a zlib stream. A reader must therefore ask for the
// same sizes in the same order as they were written.
bool read_app_image_chunk(void* destination, int32_t bytes, void* file) {
    auto* image = static_cast<AppImageFile*>(file);
    if (bytes < 0) return false;
    if (bytes <= kAppImageRawBytes)
        return std::fread(destination, 1, static_cast<size_t>(bytes), image->file) ==
               static_cast<size_t>(bytes);
    unsigned char head[4];
    if (std::fread(head, 1, 4, image->file) != 4) return false;
    const uint32_t length = read_u32_le(head);
    // Measured after the length field has been read, so the field itself is not counted among the
    // bytes left.
    const int64_t left = image->size - file_position(image->file);
    if (static_cast<int64_t>(length) > left) return false;
    if (length > compressBound(static_cast<uLong>(bytes))) return false;
    // The extra byte keeps the allocation from being empty when the stored length is 0; nothrow
    // turns a lack of memory into a false result.
    std::unique_ptr<unsigned char[]> buffer(new (std::nothrow) unsigned char[size_t{length} + 1]);
    if (buffer == nullptr) return false;
    if (std::fread(buffer.get(), 1, length, image->file) != length) return false;
    uLongf out = static_cast<uLongf>(bytes);
    const int z = uncompress(static_cast<Bytef*>(destination), &out, buffer.get(), length);
    // A valid stream may unpack to fewer bytes than requested, so the size is checked as well as
    // the status.
    return z == Z_OK && out == static_cast<uLongf>(bytes);
}

// Phase 0 reports the current position; any other phase returns to a position reported earlier.
bool seek_app_image(int32_t phase, int32_t* position, void* file) {
    auto* image = static_cast<AppImageFile*>(file);
    if (phase != 0)
        fseeko(image->file, static_cast<off_t>(*position), SEEK_SET);
    else
        *position = static_cast<int32_t>(file_position(image->file));
    return true;
}

// Returns 0 with the file placed at the start of the image, 1 when the file cannot be opened or
// its trailer cannot be read, and 2 when the trailer points beyond the room before it. After 1 the
// file is closed; after 2 it is still open and needs close_app_image.
int open_app_image(const char* path, AppImageFile* image) {
    image->file = std::fopen(path, "rb");
    if (image->file == nullptr) return 1;
    unsigned char trailer[kAppImageTrailerBytes];
    int64_t size = -1;
    if (fseeko(image->file, 0, SEEK_END) == 0) size = file_position(image->file);
    if (size < kAppImageTrailerBytes ||
        fseeko(image->file, static_cast<off_t>(size - kAppImageTrailerBytes), SEEK_SET) != 0 ||
        std::fread(trailer, 1, kAppImageTrailerBytes, image->file) != kAppImageTrailerBytes) {
        close_app_image(image);
        return 1;
    }
    image->size = size;
    const int64_t start = read_u32_le(trailer);
    if (start > size - kAppImageTrailerBytes) return 2;
    fseeko(image->file, static_cast<off_t>(start), SEEK_SET);
    return 0;
}

// Reads a header's worth of bytes as a probe and moves back, so the real load starts at the same
// place. The contents are not examined, only whether they can be read.
bool app_image_present(AppImageFile* image) {
    const int64_t start = file_position(image->file);
    unsigned char header[kAppImageHeaderBytes];
    const bool present = start >= 0 && read_app_image_chunk(header, kAppImageHeaderBytes, image);
    fseeko(image->file, static_cast<off_t>(start), SEEK_SET);
    return present;
}

// Clearing the pointer lets the function be called again on the same image without closing the
// file twice.
void close_app_image(AppImageFile* image) {
    if (image->file != nullptr) std::fclose(image->file);
    image->file = nullptr;
    image->size = 0;
}

bool write_app_image_chunk(const void* data, int32_t bytes, void* writer) {
    auto* w = static_cast<AppImageWriter*>(writer);
    if (bytes < 0) return false;
    if (bytes <= kAppImageRawBytes) return put_bytes(w, data, static_cast<size_t>(bytes));
    // Goes in as the capacity of the buffer and comes back from compress as the actual size, which
    // is why the length field can only be written afterwards.
    uLongf length = compressBound(static_cast<uLong>(bytes));
    std::unique_ptr<unsigned char[]> buffer(new (std::nothrow) unsigned char[length]);
    if (buffer == nullptr ||
        compress(buffer.get(), &length, static_cast<const Bytef*>(data),
                 static_cast<uLong>(bytes)) != Z_OK) {
        w->failed = true;
        return false;
    }
    unsigned char head[4];
    write_u32_le(static_cast<uint32_t>(length), head);
    return put_bytes(w, head, 4) && put_bytes(w, buffer.get(), length);
}

bool app_image_position(int32_t phase, int32_t* position, void* writer) {
    auto* w = static_cast<AppImageWriter*>(writer);
    // Only phase 0 is answered: the writer moves forward and offers no way back.
    if (phase != 0 || w->position >= kAppImageMaxExecutable) return false;
    *position = static_cast<int32_t>(w->position);
    return true;
}

// The output is a copy of the run-time, then the dumped image, then a trailer holding the offset
// at which the image starts. open_app_image finds the image by reading that trailer from the end
// of the file.
int write_packed_executable(MVEngineContext** holder, const char* runtime_path,
                            const char* output_path, int32_t maximum_memory, const char* text,
                            int32_t text_length) {
    std::FILE* in = std::fopen(runtime_path, "rb");
    if (in == nullptr) return err::ioErr;
    AppImageWriter w;
    w.file = std::fopen(output_path, "wb");
    if (w.file == nullptr) {
        std::fclose(in);
        return err::ioErr;
    }
    char copy[65536];
    size_t n = 0;
    // The loop can end at the end of the input, on a read or write error, or at the size limit;
    // the code after it tells these cases apart.
    while ((n = std::fread(copy, 1, sizeof copy, in)) > 0 && put_bytes(&w, copy, n)) {
        if (w.position >= kAppImageMaxExecutable) break;
    }
    const bool read_failed = std::ferror(in) != 0;
    std::fclose(in);
    int status = 0;
    if (read_failed || w.failed) {
        status = err::ioErr;
    } else if (w.position >= kAppImageMaxExecutable) {
        status = mverr::exhaustedRsrc;
    } else {
        // Taken before the dump, while position still equals the size of the copied run-time. A
        // run-time of 500000 bytes gives a trailer value of 500000.
        const auto start = static_cast<uint32_t>(w.position);
        status = mv_dump(holder, maximum_memory, text, text_length, true, write_app_image_chunk,
                         app_image_position, &w);
        // 10201 says that dump handlers ran and the instance was redrawn: the image is whole.
        if (status == static_cast<int>(MVEngineStatus::repaint)) status = 0;
        unsigned char trailer[kAppImageTrailerBytes];
        write_u32_le(start, trailer);
        if (status == 0 && !put_bytes(&w, trailer, sizeof trailer)) status = err::ioErr;
        if (status == 0 && w.failed) status = err::ioErr;
    }
    // fclose flushes buffered bytes, so a write error may first show here. An earlier error keeps
    // its own status.
    if (std::fclose(w.file) != 0 && status == 0) status = err::ioErr;
    if (status != 0) std::remove(output_path);
    return status;
}

}  // namespace mervato
