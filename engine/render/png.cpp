/*
 * Converts between PNG bytes in memory and tightly packed 8-bit RGBA rows, using libpng with
 * in-memory read and write callbacks. The public functions check sizes and own the buffers, then
 * pass a state struct to DecodeInto or EncodeInto, where libpng is driven and its errors land in a
 * setjmp handler. Decoding reads the header first, tests the dimensions against the limits, and
 * only then sets up the pixel conversions and reads rows. Failure shows as false from decoding and
 * as an empty vector from encoding.
 */
#include <png.h>

#include <csetjmp>
#include <cstring>

#include "engine/render/texture.h"

namespace engine::render {
namespace {

struct ReadSource {
    // Borrowed bytes; pos never passes size, so size - pos in the read callback cannot wrap.
    const std::uint8_t* data;
    std::size_t size;
    std::size_t pos;
};

// libpng asks for exact counts, so a short read is an error rather than a partial copy. png_error
// does not return, which keeps the memcpy within the remaining bytes.
void ReadFromMemory(png_structp png, png_bytep out, png_size_t count) {
    auto* src = static_cast<ReadSource*>(png_get_io_ptr(png));
    if (count > src->size - src->pos) png_error(png, "truncated");
    std::memcpy(out, src->data + src->pos, count);
    src->pos += count;
}

// libpng reports errors by longjmp; nothing that needs a destructor may live in the frame
// that calls setjmp, so the output buffer belongs to the caller.
struct DecodeState {
    ReadSource source;
    ImageBudget budget;
    std::vector<std::uint8_t>* rgba;
    // Row pointers are filled only for interlaced images; the single-row buffer below serves the
    // non-interlaced path.
    std::vector<png_bytep>* rows;
    std::vector<std::uint8_t>* row;
    png_uint_32 width;
    png_uint_32 height;
};

// Deflate expands its input at most about 1032 times; with a margin, no genuine image needs more
// compressed bytes than this for `raw` bytes of filtered rows.
bool DataCouldFill(std::size_t fileBytes, unsigned long long raw) {
    constexpr unsigned long long kMaxRatio = 1040;
    // A 1,000-byte file allows 1,000 * 1040 + 65536 = 1,105,536 raw bytes. A 1000x1000 8-bit RGBA
    // image needs 1000 * 4001 = 4,001,000, so such a file is refused before any pixel buffer is
    // allocated.
    return raw <= static_cast<unsigned long long>(fileBytes) * kMaxRatio + 65536;
}

void SilentWarning(png_structp, png_const_charp) {}
// An error handler must not return to libpng, so this jumps to the setjmp point of whichever
// function is running.
void ErrorToJump(png_structp png, png_const_charp) {
    png_longjmp(png, 1);
}

bool DecodeInto(DecodeState* st) {
    png_structp png =
        png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, ErrorToJump, SilentWarning);
    if (!png) return false;
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        return false;
    }
    // Any later libpng error resumes here with a nonzero value. Both png and info are set before
    // this point and not reassigned until they are destroyed, so they still hold valid values
    // after the jump.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    // Must precede png_read_info, so that an oversized header fails while it is being parsed.
    png_set_user_limits(png, kMaxImageSide, kMaxImageSide);
    // Ancillary chunks are never needed; keeping them out bounds memory on hostile input.
    png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, nullptr, 0);
    png_set_chunk_malloc_max(png, 8u << 20);
    png_set_read_fn(png, &st->source, ReadFromMemory);
    png_read_info(png, info);

    png_uint_32 w = 0, h = 0;
    int depth = 0, colorType = 0, interlace = 0;
    png_get_IHDR(png, info, &w, &h, &depth, &colorType, &interlace, nullptr, nullptr);
    const unsigned long long pixels = static_cast<unsigned long long>(w) * h;
    // Filtered rows as stored, before any expansion: the least the data must decompress to.
    const unsigned long long bitsPerPixel =
        static_cast<unsigned long long>(png_get_channels(png, info)) * static_cast<unsigned>(depth);
    // Each row is one filter byte plus its pixels rounded up to whole bytes: 10 pixels at 1 bit
    // give 1 + (10 + 7) / 8 = 3 bytes.
    const unsigned long long raw =
        static_cast<unsigned long long>(h) * (1 + (w * bitsPerPixel + 7) / 8);
    if (w == 0 || h == 0 || w > kMaxImageSide || h > kMaxImageSide ||
        pixels > st->budget.maxPixels || !DataCouldFill(st->source.size, raw)) {
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    // These steps bring every colour type to 8-bit RGBA. A 4-bit grey image without tRNS, for
    // example, is widened to 8 bits, copied to three channels and given an opaque filler byte.
    if (depth == 16) png_set_strip_16(png);
    if (colorType == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
    if (colorType == PNG_COLOR_TYPE_GRAY && depth < 8) png_set_expand_gray_1_2_4_to_8(png);
    if (png_get_valid(png, info, PNG_INFO_tRNS)) png_set_tRNS_to_alpha(png);
    if (colorType == PNG_COLOR_TYPE_GRAY || colorType == PNG_COLOR_TYPE_GRAY_ALPHA)
        png_set_gray_to_rgb(png);
    // Filler is added only when neither the colour type nor a tRNS chunk supplies alpha; otherwise
    // there would be a fifth channel.
    if (!(colorType & PNG_COLOR_MASK_ALPHA) && !png_get_valid(png, info, PNG_INFO_tRNS))
        png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
    // Has to be requested before png_read_update_info; the result is 1 for non-interlaced images.
    const int passes = png_set_interlace_handling(png);
    png_read_update_info(png, info);
    const std::size_t rowBytes = static_cast<std::size_t>(w) * 4;
    // Both read paths size their buffers as w * 4 bytes per row, so libpng must agree before it
    // writes into them.
    if (png_get_rowbytes(png, info) != rowBytes) {
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }

    st->width = w;
    st->height = h;
    st->rgba->clear();
    if (passes == 1) {
        // Row by row, storing each as it arrives: memory follows the data actually decoded.
        st->row->assign(rowBytes, 0);
        for (png_uint_32 y = 0; y < h; ++y) {
            png_read_row(png, st->row->data(), nullptr);
            st->rgba->insert(st->rgba->end(), st->row->begin(), st->row->end());
        }
    } else {
        // Interlaced passes fill every row again; the size check above bounds this buffer.
        st->rgba->assign(static_cast<std::size_t>(w) * h * 4, 0);
        // The pixel buffer already has its final size, so the row pointers taken here stay valid
        // through all passes.
        st->rows->resize(h);
        for (png_uint_32 y = 0; y < h; ++y)
            (*st->rows)[y] = st->rgba->data() + static_cast<std::size_t>(y) * rowBytes;
        png_read_image(png, st->rows->data());
    }
    // Reads through to the end chunk; an error there fails the whole decode even though the pixels
    // have arrived.
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    return true;
}

// As with decoding, the vectors live in the caller, so a longjmp out of EncodeInto skips no
// destructor.
struct WriteState {
    std::vector<std::uint8_t>* out;
    const std::uint8_t* rgba;
    std::vector<png_bytep>* rows;
    int width;
    int height;
};

void WriteToMemory(png_structp png, png_bytep data, png_size_t count) {
    auto* out = static_cast<std::vector<std::uint8_t>*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + count);
}
// Output goes straight into the vector, leaving nothing to flush.
void FlushNothing(png_structp) {}

bool EncodeInto(WriteState* st) {
    png_structp png =
        png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, ErrorToJump, SilentWarning);
    if (!png) return false;
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        return false;
    }
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_set_write_fn(png, st->out, WriteToMemory, FlushNothing);
    png_set_IHDR(png, info, st->width, st->height, 8, PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_compression_level(png, 6);
    png_write_info(png, info);
    st->rows->resize(st->height);
    // libpng's row type is non-const, hence the cast. Widening y first keeps the offset from being
    // computed in int.
    for (int y = 0; y < st->height; ++y)
        (*st->rows)[y] =
            const_cast<png_bytep>(st->rgba + static_cast<std::size_t>(y) * st->width * 4);
    png_write_image(png, st->rows->data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

}  // namespace

bool DecodePng(std::span<const std::uint8_t> bytes, int& width, int& height,
               std::vector<std::uint8_t>& rgba) {
    return DecodePng(bytes, ImageBudget{}, width, height, rgba);
}

// Decodes into local buffers and assigns the outputs only on success, so a failed call leaves the
// caller's width, height and rgba as they were.
bool DecodePng(std::span<const std::uint8_t> bytes, const ImageBudget& budget, int& width,
               int& height, std::vector<std::uint8_t>& rgba) {
    if (bytes.size() > budget.maxBytes) return false;
    // The signature is only peeked at: the read position starts at 0, so libpng reads these 8
    // bytes again itself.
    if (bytes.size() < 8 || png_sig_cmp(bytes.data(), 0, 8) != 0) return false;
    std::vector<std::uint8_t> pixels;
    std::vector<png_bytep> rows;
    std::vector<std::uint8_t> row;
    DecodeState st{{bytes.data(), bytes.size(), 0}, budget, &pixels, &rows, &row, 0, 0};
    if (!DecodeInto(&st)) return false;
    width = static_cast<int>(st.width);
    height = static_cast<int>(st.height);
    rgba = std::move(pixels);
    return true;
}

// Returns an empty vector for sides outside 1..kMaxImageSide or when rgba is not exactly width *
// height * 4 bytes.
std::vector<std::uint8_t> EncodePng(int width, int height, std::span<const std::uint8_t> rgba) {
    std::vector<std::uint8_t> out;
    if (width <= 0 || height <= 0 || width > kMaxImageSide || height > kMaxImageSide ||
        rgba.size() != static_cast<std::size_t>(width) * height * 4)
        return out;
    std::vector<png_bytep> rows;
    WriteState st{&out, rgba.data(), &rows, width, height};
    // A failure midway may have appended part of a file, which is dropped here.
    if (!EncodeInto(&st)) out.clear();
    return out;
}

}  // namespace engine::render
