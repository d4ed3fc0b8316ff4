// JPEG through libjpeg (Debian's libjpeg-turbo) when the build found it.
#include <cstdio>

#include "failure.h"
#include "read/image.h"
#include "soft_pictures.h"

#ifdef QUILVEX_BENCH_JPEG
#include <jpeglib.h>

#include <csetjmp>
#endif

namespace bench {

#ifdef QUILVEX_BENCH_JPEG

namespace {

// `manager` must stay the first member: libjpeg hands back a pointer to it, and OnError casts that
// to the whole struct.
struct ErrorExit {
  jpeg_error_mgr manager;
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
};

// libjpeg's own handler ends the process, and a replacement must not return. The text is therefore
// saved first, and the jump goes back into WriteJpeg.
void OnError(j_common_ptr info) {
  ErrorExit* e = reinterpret_cast<ErrorExit*>(info->err);
  (*info->err->format_message)(info, e->message);
  std::longjmp(e->jump, 1);
}

}  // namespace

bool JpegAvailable() { return true; }

bool WriteJpeg(const GreyFrame& frame, int quality, const std::string& path, std::string& error) {
  std::FILE* out = std::fopen(path.c_str(), "wb");
  if (!out) {
    error = "cannot write " + path;
    return false;
  }
  jpeg_compress_struct info;
  ErrorExit e;
  // The error manager is set before jpeg_create_compress, which may already report through it.
  info.err = jpeg_std_error(&e.manager);
  e.manager.error_exit = OnError;
  // Built before setjmp, so a jump back never skips its construction and the early return still
  // frees it.
  std::vector<JSAMPLE> row(3 * static_cast<std::size_t>(frame.width));
  // Returns 0 when first called and 1 after a jump from OnError, so this branch cleans up for
  // every libjpeg call below.
  if (setjmp(e.jump)) {
    jpeg_destroy_compress(&info);
    std::fclose(out);
    error = std::string("libjpeg: ") + e.message;
    return false;
  }
  jpeg_create_compress(&info);
  jpeg_stdio_dest(&info, out);
  info.image_width = static_cast<JDIMENSION>(frame.width);
  info.image_height = static_cast<JDIMENSION>(frame.height);
  info.input_components = 3;
  info.in_color_space = JCS_RGB;
  // Reads in_color_space and resets the sampling factors, so it belongs between the two.
  jpeg_set_defaults(&info);
  jpeg_set_quality(&info, quality, TRUE);
  // 4:2:0: chroma at half the resolution each way, as in video.
  info.comp_info[0].h_samp_factor = info.comp_info[0].v_samp_factor = 2;
  for (int c = 1; c < 3; ++c) info.comp_info[c].h_samp_factor = info.comp_info[c].v_samp_factor = 1;
  jpeg_start_compress(&info, TRUE);
  while (info.next_scanline < info.image_height) {
    const std::uint8_t* grey =
        frame.grey.data() + static_cast<std::size_t>(info.next_scanline) * frame.width;
    // Grey 90 is written as 90, 90, 90, which makes a colour file with chroma planes.
    for (int x = 0; x < frame.width; ++x) row[3 * x] = row[3 * x + 1] = row[3 * x + 2] = grey[x];
    JSAMPROW rows[1] = {row.data()};
    jpeg_write_scanlines(&info, rows, 1);
  }
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  // Buffered data may reach the disk only here, so a full disk can show up this late.
  if (std::fclose(out) != 0) {
    error = "cannot write " + path;
    return false;
  }
  return true;
}

#else

bool JpegAvailable() { return false; }

bool WriteJpeg(const GreyFrame&, int, const std::string&, std::string& error) {
  error = "built without libjpeg";
  return false;
}

#endif

// Built with or without libjpeg. A Failure from the reader becomes false, and so does a luma plane
// without exactly one value a pixel.
bool ReadLuma(const std::string& path, GreyFrame& frame) {
  ReadOptions options;
  options.keepLuma = true;
  try {
    Picture picture = ReadImageFile(path, options);
    frame.width = picture.bitmap.width;
    frame.height = picture.bitmap.height;
    frame.grey = std::move(picture.luma);
  } catch (const Failure&) {
    return false;
  }
  return frame.grey.size() == static_cast<std::size_t>(frame.width) * frame.height;
}

}  // namespace bench
