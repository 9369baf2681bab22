// The application image appended to the run-time's executable, and the document that loads it.
// The image is the engine's dump stream: writes of up to 8 bytes stored raw, longer ones as one
// chunk [u32 compressed length][zlib stream]; the file's last 4 bytes hold the offset of the
// image's first byte. The document reaches the engine only through the engine host's
// forwarding interface and the window only through DocumentWindow.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "mv/mv.h"

namespace mervato {

class EngineHost;
class MVEngineHost;
class SettingsStore;

/// Installs the run-time's tables and hooks into the host's engine, in the run-time's order
/// (install_host_hooks with the console's line end kConsoleLineEnd, the host as the hooks' user
/// data), and the trust word 4. The packer sets its engine up with it too: an image numbers the
/// extension built-ins it calls by their place across the installed tables. 0, or the engine's
/// creation status.
int install_runtime_tables(MVEngineHost* host, BuiltinHandler quit, void* quit_user);

// ---------------------------------------------------------------------------------------------
// The image stream.

/// Reads of this many bytes or fewer are stored raw; longer ones as one compressed chunk.
inline constexpr int32_t kAppImageRawBytes = 8;
/// Bytes of the trailer: the image's start offset, unsigned 32-bit little-endian.
inline constexpr int32_t kAppImageTrailerBytes = 4;
/// Executables of this size or more cannot carry an image (the offset is 32-bit and signed
/// positions are handed to the engine).
inline constexpr int64_t kAppImageMaxExecutable = int64_t{1} << 31;

/// An open executable that the image is read from.
struct AppImageFile {
    std::FILE* file = nullptr;
    int64_t size = 0;  // bytes of the whole file
};

/// The engine's read callback: n <= 8 bytes are copied raw; a larger n reads a chunk length c
/// (checked against the bytes left in the file and compressBound(n) before any buffer is
/// allocated) and c bytes of zlib data, which must inflate to exactly n bytes.
bool read_app_image_chunk(void* destination, int32_t bytes, void* file);
/// The engine's restart callback: phase 0 stores the file position in *position, phase 1
/// moves the file back to it. Always true.
bool seek_app_image(int32_t phase, int32_t* position, void* file);

/// Opens an executable for reading the image and positions it at the image's start. 0 with
/// the file open; 1 when the file cannot be opened or has fewer than 4 bytes (nothing is open
/// then); 2 with the file open when the start offset lies beyond the file size less 4.
int open_app_image(const char* path, AppImageFile* image);
/// Bytes of an image's first read, the engine's image header.
inline constexpr int32_t kAppImageHeaderBytes = 116;
/// Whether an image starts at the position of an opened file: a chunk that inflates to exactly
/// the image header. An executable that carries none has arbitrary bytes there. The file is
/// left at the position it had.
bool app_image_present(AppImageFile* image);
void close_app_image(AppImageFile* image);

/// The output of a packer: the executable's copy followed by the image.
struct AppImageWriter {
    std::FILE* file = nullptr;
    int64_t position = 0;  // bytes written so far
    bool failed = false;
};

/// The engine's write callback: raw up to 8 bytes, else one zlib `compress` chunk.
bool write_app_image_chunk(const void* data, int32_t bytes, void* writer);
/// The engine's position callback: the absolute offset in the output file.
bool app_image_position(int32_t phase, int32_t* position, void* writer);

/// Writes the packed executable at output_path: a copy of runtime_path, the engine's image
/// (collapse 1, the maximum memory and the trailing text given) and the 4-byte trailer.
/// 0, or an error number: 302 for a file that cannot be read or written, 10000 for a
/// run-time of 2 GiB or more, else the dump's error.
int write_packed_executable(MVEngineContext** holder, const char* runtime_path,
                            const char* output_path, int32_t maximum_memory, const char* text,
                            int32_t text_length);

// ---------------------------------------------------------------------------------------------
// The title listener list: entries {listener, name, instance}; names compare as texts, two
// null names equal, a null and a non-null name not.

class TitleListener {
  public:
    virtual ~TitleListener() = default;
    virtual void OnTitleChanged() = 0;
};

struct TitleListenerEntry {
    TitleListener* listener;
    std::string name;
    bool has_name;
    int32_t instance;
};

class TitleListenerList {
  public:
    /// Appends an entry; a null name is kept as null.
    void add(TitleListener* listener, const char* name, int32_t instance);
    /// Removes every entry of the listener whose name equals name, keeping the others' order.
    void remove(TitleListener* listener, const char* name);
    const std::vector<TitleListenerEntry>& entries() const { return entries_; }

  private:
    std::vector<TitleListenerEntry> entries_;
};

/// The program's one list, created empty before start-up.
TitleListenerList& title_listeners();

// ---------------------------------------------------------------------------------------------
// The document.

/// What the document asks of the window side.
class DocumentWindow {
  public:
    virtual ~DocumentWindow() = default;
    /// The image at hand cannot be restored because an extension library it names was refused
    /// or not found: shows why (the engine's error text names the library and the reason)
    /// before the recovery dialog.
    virtual void show_load_failure(const std::u16string& text) = 0;
    /// The recovery dialog: an open-file dialog listing all files, the file must exist. True
    /// with the chosen path (UTF-8), false when cancelled.
    virtual bool choose_executable(std::string* path) = 0;
    /// The document title changed: the main window's caption is document_caption(title).
    virtual void title_changed(const std::u16string& title) = 0;
    /// Builds the application menus (with the flag set after a load).
    virtual void build_app_menus(bool flag) = 0;
    /// Repaints every view of the document.
    virtual void update_all_views() = 0;
};

/// The window title after the document title: "Mervato Runtime".
inline constexpr char16_t kWindowTitle[] = u"Mervato Runtime";
/// The framework's default document title.
inline constexpr char16_t kDefaultDocumentTitle[] = u"Untitled";
/// "<title> - Mervato Runtime".
std::u16string document_caption(std::u16string_view title);

/// Characters of the title buffer, and the most of them used.
inline constexpr int kTitleBufferChars = 128;
inline constexpr int kTitleBufferUsed = 120;

/// The about text of the last successful load, UTF-8 (empty before).
const std::string& about_text();

/// The run-time's single document over instance 0.
class MVDoc : public TitleListener {
  public:
    MVDoc(EngineHost* host, SettingsStore* settings, DocumentWindow* window);
    /// Runs close() when it has not run.
    ~MVDoc() override;
    MVDoc(const MVDoc&) = delete;
    MVDoc& operator=(const MVDoc&) = delete;

    /// The first call registers this document's "title" listener; true every time.
    bool OnNewDocument();
    /// The document never asks to be saved.
    bool SaveModified() { return true; }
    /// Loads the image appended to the executable (host_executable_path); on failure asks for
    /// another executable through the window and retries, after showing why when an extension
    /// library of the image was refused or not found. 1 on success, else 0.
    int LoadAppImage();
    /// The main frame's engine tick: a pending redraw request runs mv_redraw, and 0 or 10201
    /// repaints every view.
    void IdleRedraw();
    /// Refills the title buffer from the engine's title text (else the file name buffer).
    void fill_title_buffer();
    void OnTitleChanged() override;
    /// After a language change: refills the title buffer and takes the title from it.
    void title_from_buffer();

    /// The document's destruction: instance 0 stays open; the display options are written as
    /// "FormatType", "FormatNDigits", "FormatImagSymbol" and "FormatLoose".
    void close();

    const std::u16string& title() const { return title_; }
    const char16_t* title_buffer() const { return title_buffer_; }
    int32_t instance() const { return instance_; }
    int32_t document_number() const { return document_number_; }

  private:
    void finish_load();
    void set_title(std::u16string title);

    EngineHost* host_;
    SettingsStore* settings_;
    DocumentWindow* window_;
    char16_t file_name_[kTitleBufferChars] = {};
    char16_t title_buffer_[kTitleBufferChars] = {};
    std::u16string title_ = kDefaultDocumentTitle;
    bool new_document_ = false;
    bool closed_ = false;
    int32_t instance_ = 0;
    int32_t document_number_;
};

}  // namespace mervato
