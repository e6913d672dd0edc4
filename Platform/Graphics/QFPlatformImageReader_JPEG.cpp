#include "Platform/Graphics/QFPlatformImageReader.h"

#include "Platform/Graphics/QFPlatformImageReader_Internal.h"

#include <csetjmp>
#include <cstddef>
#include <cstdio>
#include <cstring>

#include <jpeglib.h>
#include <jerror.h>

namespace {

// Progressive files can hold any number of scans, each a full pass over the image; beyond this
// many a file is refused rather than decoded for minutes.
constexpr int kMaximumScans = 500;
// The decoder's own working memory (whole-image coefficient buffers of progressive files).
constexpr long kMaximumDecoderMemory = 256L << 20;

// libjpeg reports errors by a long jump. It lands in the two functions that call setjmp; their
// frames, and every frame between them and libjpeg's report (libjpeg's own and the callbacks
// below), hold no C++ object with a destructor, so the jump skips no clean-up.
struct JPEGRead {
    jpeg_decompress_struct info;
    jpeg_error_mgr errors;
    jpeg_source_mgr source;
    jpeg_progress_mgr progress;
    std::jmp_buf jump;
    const uint8_t* bytes;
    size_t length;
    bool cmyk;
    char message[JMSG_LENGTH_MAX];
};

JPEGRead* readOf(j_common_ptr info)
{
    return reinterpret_cast<JPEGRead*>(reinterpret_cast<char*>(info) - offsetof(JPEGRead, info));
}

[[noreturn]] void failWith(j_common_ptr info, const char* message)
{
    JPEGRead* read = readOf(info);
    std::snprintf(read->message, sizeof read->message, "%s", message);
    std::longjmp(read->jump, 1);
}

[[noreturn]] void onError(j_common_ptr info)
{
    char message[JMSG_LENGTH_MAX];
    info->err->format_message(info, message);
    failWith(info, message);
}

// Warnings that mean the data ended before the image did fail the file; the others (stray
// bytes between segments) leave the image whole and are ignored.
void onMessage(j_common_ptr info, int level)
{
    if (level < 0 && (info->err->msg_code == JWRN_HIT_MARKER || info->err->msg_code == JWRN_JPEG_EOF))
        failWith(info, "the file is truncated");
}

void noSourceStep(j_decompress_ptr)
{
}

// The whole file is in the buffer from the start; being asked for more means it ended early.
boolean fillInput(j_decompress_ptr info)
{
    failWith(reinterpret_cast<j_common_ptr>(info), "the file is truncated");
}

void skipInput(j_decompress_ptr info, long count)
{
    if (count <= 0)
        return;
    if (size_t(count) > info->src->bytes_in_buffer)
        failWith(reinterpret_cast<j_common_ptr>(info), "the file is truncated");
    info->src->next_input_byte += count;
    info->src->bytes_in_buffer -= size_t(count);
}

void onProgress(j_common_ptr info)
{
    if (reinterpret_cast<j_decompress_ptr>(info)->input_scan_number > kMaximumScans)
        failWith(info, "the file has too many scans");
}

// Reads the header, stopping before any pixel memory exists so the caller can check the size.
bool readHeader(JPEGRead* read)
{
    if (setjmp(read->jump))
        return false;
    jpeg_create_decompress(&read->info);
    read->info.mem->max_memory_to_use = kMaximumDecoderMemory;
    read->source.next_input_byte = read->bytes;
    read->source.bytes_in_buffer = read->length;
    read->source.init_source = &noSourceStep;
    read->source.fill_input_buffer = &fillInput;
    read->source.skip_input_data = &skipInput;
    read->source.resync_to_restart = &jpeg_resync_to_restart;
    read->source.term_source = &noSourceStep;
    read->info.src = &read->source;
    read->progress.progress_monitor = &onProgress;
    read->info.progress = &read->progress;
    jpeg_read_header(&read->info, TRUE);
    read->cmyk = read->info.jpeg_color_space == JCS_CMYK || read->info.jpeg_color_space == JCS_YCCK;
    read->info.out_color_space = read->cmyk ? JCS_CMYK : JCS_EXT_RGBX;
    return true;
}

bool readRows(JPEGRead* read, uint8_t* pixels, size_t stride)
{
    if (setjmp(read->jump))
        return false;
    jpeg_start_decompress(&read->info);
    while (read->info.output_scanline < read->info.output_height) {
        JSAMPROW row = pixels + size_t(read->info.output_scanline) * stride;
        jpeg_read_scanlines(&read->info, &row, 1);
    }
    jpeg_finish_decompress(&read->info);
    return true;
}

struct JPEGReadScope {
    JPEGRead read;
    JPEGReadScope()
    {
        std::memset(&read, 0, sizeof read);
        read.info.err = jpeg_std_error(&read.errors);
        read.errors.error_exit = &onError;
        read.errors.emit_message = &onMessage;
    }
    ~JPEGReadScope() { jpeg_destroy_decompress(&read.info); }
};

// CMYK as Adobe's programs write it (stored inverted) or plain, to opaque RGB.
void storeCMYKRows(QFPlatformSurface& image, bool inverted)
{
    uint8_t* pixels = image.getPixelBytes();
    for (int32_t y = 0; y < image.getHeight(); y++) {
        uint8_t* row = pixels + size_t(y) * size_t(image.getStride());
        for (int32_t x = 0; x < image.getWidth(); x++) {
            uint8_t* p = row + size_t(x) * 4;
            uint32_t c = p[0], m = p[1], ye = p[2], k = p[3];
            if (!inverted) {
                c = 255 - c;
                m = 255 - m;
                ye = 255 - ye;
                k = 255 - k;
            }
            const uint32_t pixel = QFPlatformPackPixel(c * k / 255, m * k / 255, ye * k / 255, 255, QFPlatformPixelFormat::rgb24);
            std::memcpy(p, &pixel, 4);
        }
    }
    image.didChangePixels();
}

} // namespace

bool QFPlatformReadJPEG(const uint8_t* bytes, size_t length, QFPlatformSurface& image, std::string& error)
{
    image = QFPlatformSurface();
    JPEGReadScope scope;
    JPEGRead& read = scope.read;
    read.bytes = bytes;
    read.length = length;
    if (!readHeader(&read)) {
        error = std::string("JPEG: ") + read.message;
        return false;
    }
    if (!QFPlatformCreateImageSurface(read.info.image_width, read.info.image_height, QFPlatformPixelFormat::rgb24, image, error)) {
        error = "JPEG: " + error;
        return false;
    }
    if (!readRows(&read, image.getPixelBytes(), size_t(image.getStride()))) {
        image = QFPlatformSurface();
        error = std::string("JPEG: ") + read.message;
        return false;
    }
    if (read.cmyk)
        storeCMYKRows(image, read.info.saw_Adobe_marker != 0);
    else
        QFPlatformStoreRGBARows(image.getPixelBytes(), size_t(image.getStride()), image);
    return true;
}
