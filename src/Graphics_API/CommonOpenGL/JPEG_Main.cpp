// JPEG decoding through libjpeg and GIF decoding through giflib, from data in
// memory into RGBA pixels allocated through the memory manager.
//
// A corrupt JPEG must not end the process: the decompressor's error exit jumps
// back to the decode with longjmp, and a source that runs out of data before
// the end-of-image marker (a truncated file) fails the load as well.
//
// A progressive file is read scan by scan over a buffer of the whole image
// before the first row comes out, so a few hundred bytes declaring a large
// image can cost seconds of work: the decode stops at the first row after
// the data ran out (it would fail anyway) or, in a progressive file, after a
// scan's data ended before the scan did (a corrupt file, which the library
// would go on filling with nothing), and refuses a file whose scans times
// its pixels exceed what a full-size image with an ordinary progression needs. giflib
// reports through its return values; each is checked. Reads never leave the
// data, and the GIF raster is clipped to the logical screen.
#include <cstdio>  // jpeglib.h needs FILE

#include <gif_lib.h>
#include <jpeglib.h>
#include <jerror.h>

#include <csetjmp>
#include <cstring>

#include "Base/Console.h"
#include "Graphics/Graphics_Image.h"
#include "Platform/MemoryManager.h"

namespace {
// --- JPEG ---------------------------------------------------------------------------

struct JPEGError {
  jpeg_error_mgr manager;
  jmp_buf jump;
  bool scanEndedEarly;  // a data segment ended before its scan (corrupt data)
};

struct JPEGSource {
  jpeg_source_mgr manager;
  bool ranOut;  // the data ended before the end-of-image marker
};

struct JPEGProgress {
  jpeg_progress_mgr manager;
  JPEGSource* source;
};

const JOCTET kEndOfImage[2] = {0xFF, JPEG_EOI};

void ErrorExit(j_common_ptr cinfo) {
  auto* error = reinterpret_cast<JPEGError*>(cinfo->err);
  char message[JMSG_LENGTH_MAX];
  (*cinfo->err->format_message)(cinfo, message);
  ReleaseConsole.Output("DecodeJPEG :: %s\n", message);
  longjmp(error->jump, 1);
}

// Warnings are counted and the first one printed, as the library does; a scan
// cut short is remembered for the progress check.
void EmitMessage(j_common_ptr cinfo, int level) {
  if (level >= 0) return;
  auto* error = reinterpret_cast<JPEGError*>(cinfo->err);
  if (cinfo->err->msg_code == JWRN_HIT_MARKER) error->scanEndedEarly = true;
  if (cinfo->err->num_warnings++ == 0) (*cinfo->err->output_message)(cinfo);
}

void OutputMessage(j_common_ptr cinfo) {
  char message[JMSG_LENGTH_MAX];
  (*cinfo->err->format_message)(cinfo, message);
  DebugConsole.Output("libjpeg: %s\n", message);
}

// Called by the library after each row of each pass, the input passes of a
// progressive file included.
void CheckProgress(j_common_ptr common) {
  auto* cinfo = reinterpret_cast<j_decompress_ptr>(common);
  const auto* progress = reinterpret_cast<JPEGProgress*>(cinfo->progress);
  auto* error = reinterpret_cast<JPEGError*>(cinfo->err);
  if (progress->source->ranOut) {
    ReleaseConsole.Output("DecodeJPEG :: the JPEG data is truncated\n");
    longjmp(error->jump, 1);
  }
  if (error->scanEndedEarly && cinfo->progressive_mode) {
    ReleaseConsole.Output("DecodeJPEG :: a scan of the progressive JPEG data ends early\n");
    longjmp(error->jump, 1);
  }
  const int64_t work = static_cast<int64_t>(cinfo->input_scan_number) * cinfo->image_width * cinfo->image_height;
  if (work > kJPEGScanPixelLimit) {
    ReleaseConsole.Output("DecodeJPEG :: a progressive JPEG of %ux%u with more than %d scans is refused\n",
                          cinfo->image_width, cinfo->image_height, cinfo->input_scan_number - 1);
    longjmp(error->jump, 1);
  }
}

void InitSource(j_decompress_ptr) {}
void TermSource(j_decompress_ptr) {}

// Nothing more to deliver: hand the library an end-of-image marker so it
// stops, and remember that the data was cut short.
boolean FillInputBuffer(j_decompress_ptr cinfo) {
  auto* source = reinterpret_cast<JPEGSource*>(cinfo->src);
  source->ranOut = true;
  source->manager.next_input_byte = kEndOfImage;
  source->manager.bytes_in_buffer = 2;
  return TRUE;
}

void SkipInputData(j_decompress_ptr cinfo, long count) {
  jpeg_source_mgr* src = cinfo->src;
  if (count <= 0) return;
  while (count > static_cast<long>(src->bytes_in_buffer)) {
    count -= static_cast<long>(src->bytes_in_buffer);
    (*src->fill_input_buffer)(cinfo);
    if (reinterpret_cast<JPEGSource*>(src)->ranOut) return;  // leave the end marker in place
  }
  src->next_input_byte += count;
  src->bytes_in_buffer -= static_cast<size_t>(count);
}

void JPEG_MemorySource(j_decompress_ptr cinfo, JPEGSource* source, const uint8_t* data, size_t size) {
  source->manager.init_source = InitSource;
  source->manager.fill_input_buffer = FillInputBuffer;
  source->manager.skip_input_data = SkipInputData;
  source->manager.resync_to_restart = jpeg_resync_to_restart;
  source->manager.term_source = TermSource;
  source->manager.next_input_byte = data;
  source->manager.bytes_in_buffer = size;
  source->ranOut = false;
  cinfo->src = &source->manager;
}

// The decode proper. Everything that must survive the longjmp lives in `job`.
struct JPEGJob {
  jpeg_decompress_struct cinfo;
  JPEGError error;
  JPEGSource source;
  JPEGProgress progress;
  uint8_t* row;
  uint8_t* pixels;
  int width, height;
  int maxWidth;
};

bool RunJPEG(JPEGJob* job, const uint8_t* data, size_t size) {
  job->cinfo.err = jpeg_std_error(&job->error.manager);
  job->error.manager.error_exit = ErrorExit;
  job->error.manager.output_message = OutputMessage;
  job->error.manager.emit_message = EmitMessage;
  job->error.scanEndedEarly = false;
  if (setjmp(job->error.jump)) return false;
  jpeg_create_decompress(&job->cinfo);
  JPEG_MemorySource(&job->cinfo, &job->source, data, size);
  // A stream of tables only (shared tables put in front of an image that
  // leaves them out) is taken in and the next stream read; asked to require an
  // image the library would refuse it instead of reporting it.
  int header;
  do {
    header = jpeg_read_header(&job->cinfo, FALSE);
  } while (header == JPEG_HEADER_TABLES_ONLY && !job->source.ranOut && job->source.manager.bytes_in_buffer > 0);
  if (header == JPEG_HEADER_TABLES_ONLY) {
    ReleaseConsole.Output("DecodeJPEG :: JPEG datastream contains no image\n");
    return false;
  }
  if (header == JPEG_SUSPENDED || job->source.ranOut) {
    ReleaseConsole.Output("DecodeJPEG :: the JPEG data ends inside its header\n");
    return false;
  }
  const int64_t pixelCount = static_cast<int64_t>(job->cinfo.image_width) * job->cinfo.image_height;
  if (job->cinfo.image_width > static_cast<unsigned>(job->maxWidth) ||
      job->cinfo.image_height > static_cast<unsigned>(kImageMaxSide) || pixelCount > kImageMaxPixels) {
    ReleaseConsole.Output("DecodeJPEG :: image of %ux%u is too large\n", job->cinfo.image_width,
                          job->cinfo.image_height);
    return false;
  }
  job->progress.manager.progress_monitor = CheckProgress;
  job->progress.source = &job->source;
  job->cinfo.progress = &job->progress.manager;
  jpeg_start_decompress(&job->cinfo);
  const int width = static_cast<int>(job->cinfo.output_width);
  const int height = static_cast<int>(job->cinfo.output_height);
  const int components = job->cinfo.output_components;
  job->row = static_cast<uint8_t*>(MemAlloc(static_cast<size_t>(width) * components + 1));
  job->pixels = static_cast<uint8_t*>(MemAllocClear(static_cast<size_t>(width) * height * 4));
  if (job->row == nullptr || job->pixels == nullptr) {
    ReleaseConsole.Output("DecodeJPEG :: out of memory for %dx%d pixels\n", width, height);
    return false;
  }
  while (job->cinfo.output_scanline < job->cinfo.output_height) {
    const int y = static_cast<int>(job->cinfo.output_scanline);
    JSAMPROW rows[1] = {job->row};
    if (jpeg_read_scanlines(&job->cinfo, rows, 1) != 1) break;
    uint8_t* out = job->pixels + static_cast<size_t>(y) * width * 4;
    const uint8_t* in = job->row;
    for (int x = 0; x < width; ++x, out += 4) {
      switch (components) {
        case 1: out[0] = out[1] = out[2] = in[x]; out[3] = 255; break;
        case 3: out[0] = in[x * 3]; out[1] = in[x * 3 + 1]; out[2] = in[x * 3 + 2]; out[3] = 255; break;
        case 4: memcpy(out, in + x * 4, 4); break;
        default: break;
      }
    }
  }
  if (job->source.ranOut) {
    ReleaseConsole.Output("DecodeJPEG :: the JPEG data is truncated\n");
    return false;
  }
  jpeg_finish_decompress(&job->cinfo);
  job->width = width;
  job->height = height;
  return true;
}

// --- GIF --------------------------------------------------------------------------------

struct GIFReader {
  const uint8_t* data;
  size_t size;
  size_t position;
};

int ReadGIF(GifFileType* gif, GifByteType* out, int count) {
  auto* reader = static_cast<GIFReader*>(gif->UserData);
  if (count <= 0) return 0;
  size_t left = reader->size - reader->position;
  size_t n = static_cast<size_t>(count) < left ? static_cast<size_t>(count) : left;
  memcpy(out, reader->data + reader->position, n);
  reader->position += n;
  return static_cast<int>(n);
}
}  // namespace

uint8_t* DecodeJPEG(const void* data, int size, int* width, int* height, int, int maxWidth) {
  if (data == nullptr || size <= 0) {
    ReleaseConsole.Output("DecodeJPEG :: no data\n");
    return nullptr;
  }
  auto* job = new JPEGJob();
  job->maxWidth = maxWidth;
  uint8_t* result = nullptr;
  if (RunJPEG(job, static_cast<const uint8_t*>(data), static_cast<size_t>(size))) {
    result = job->pixels;
    job->pixels = nullptr;
    *width = job->width;
    *height = job->height;
  }
  jpeg_destroy_decompress(&job->cinfo);
  MemFree(job->row);
  MemFree(job->pixels);
  delete job;
  return result;
}

// Reads records up to the first image: graphic-control extensions before it
// give the transparent index (the last one wins), the image is read line by
// line (de-interlaced) after its size has been checked.
uint8_t* DecodeGIF(const void* data, int size, int* width, int* height, int, int maxWidth) {
  if (data == nullptr || size <= 0) {
    ReleaseConsole.Output("DecodeGIF :: no data\n");
    return nullptr;
  }
  GIFReader reader{static_cast<const uint8_t*>(data), static_cast<size_t>(size), 0};
  int error = 0;
  GifFileType* gif = DGifOpen(&reader, ReadGIF, &error);
  if (gif == nullptr) {
    ReleaseConsole.Output("DecodeGIF :: %s\n", GifErrorString(error));
    return nullptr;
  }
  uint8_t* raster = nullptr;
  uint8_t* pixels = nullptr;
  auto fail = [&](const char* message) -> uint8_t* {
    ReleaseConsole.Output("DecodeGIF :: %s\n", message != nullptr ? message : "unknown error");
    MemFree(raster);
    MemFree(pixels);
    int closeError = 0;
    DGifCloseFile(gif, &closeError);
    return nullptr;
  };
  const int w = gif->SWidth, h = gif->SHeight;
  if (w <= 0 || h <= 0 || w > maxWidth || h > kImageMaxSide || static_cast<int64_t>(w) * h > kImageMaxPixels)
    return fail("bad logical screen size");
  int transparent = -1;
  bool gotImage = false;
  GifRecordType type = UNDEFINED_RECORD_TYPE;
  int iw = 0, ih = 0, left = 0, top = 0;
  const ColorMapObject* map = nullptr;
  do {
    if (DGifGetRecordType(gif, &type) == GIF_ERROR) return fail(GifErrorString(gif->Error));
    if (type == IMAGE_DESC_RECORD_TYPE) {
      if (DGifGetImageDesc(gif) == GIF_ERROR) return fail(GifErrorString(gif->Error));
      iw = gif->Image.Width;
      ih = gif->Image.Height;
      left = gif->Image.Left;
      top = gif->Image.Top;
      if (iw <= 0 || ih <= 0 || iw > maxWidth || ih > kImageMaxSide ||
          static_cast<int64_t>(iw) * ih > kImageMaxPixels)
        return fail("bad image size");
      raster = static_cast<uint8_t*>(MemAllocClear(static_cast<size_t>(iw) * ih));
      if (raster == nullptr) return fail("out of memory");
      if (gif->Image.Interlace) {
        static const int kStart[4] = {0, 4, 2, 1}, kStep[4] = {8, 8, 4, 2};
        for (int pass = 0; pass < 4; ++pass)
          for (int y = kStart[pass]; y < ih; y += kStep[pass])
            if (DGifGetLine(gif, raster + static_cast<size_t>(y) * iw, iw) == GIF_ERROR)
              return fail(GifErrorString(gif->Error));
      } else {
        for (int y = 0; y < ih; ++y)
          if (DGifGetLine(gif, raster + static_cast<size_t>(y) * iw, iw) == GIF_ERROR)
            return fail(GifErrorString(gif->Error));
      }
      // An image's own colour table is the one its indices refer to.
      map = gif->Image.ColorMap != nullptr ? gif->Image.ColorMap : gif->SColorMap;
      gotImage = true;
    } else if (type == EXTENSION_RECORD_TYPE) {
      int code = 0;
      GifByteType* block = nullptr;
      if (DGifGetExtension(gif, &code, &block) == GIF_ERROR) return fail(GifErrorString(gif->Error));
      // The first sub-block: its length byte, then the graphic-control fields.
      if (code == GRAPHICS_EXT_FUNC_CODE && block != nullptr && block[0] == 4 && (block[1] & 1)) transparent = block[4];
      while (block != nullptr)
        if (DGifGetExtensionNext(gif, &block) == GIF_ERROR) return fail(GifErrorString(gif->Error));
    }
  } while (type != TERMINATE_RECORD_TYPE && !gotImage);
  if (!gotImage) return fail("no image in the GIF data");
  pixels = static_cast<uint8_t*>(MemAllocClear(static_cast<size_t>(w) * h * 4));
  if (pixels == nullptr) return fail("out of memory");
  if (map != nullptr && map->Colors != nullptr) {
    for (int y = 0; y < ih; ++y) {
      const int oy = top + y;
      if (oy < 0 || oy >= h) continue;
      for (int x = 0; x < iw; ++x) {
        const int ox = left + x;
        if (ox < 0 || ox >= w) continue;
        const int index = raster[static_cast<size_t>(y) * iw + x];
        uint8_t* out = pixels + (static_cast<size_t>(oy) * w + ox) * 4;
        if (index < map->ColorCount) {
          out[0] = map->Colors[index].Red;
          out[1] = map->Colors[index].Green;
          out[2] = map->Colors[index].Blue;
        }
        out[3] = index == transparent ? 0 : 255;
      }
    }
  }
  MemFree(raster);
  int closeError = 0;
  DGifCloseFile(gif, &closeError);
  *width = w;
  *height = h;
  return pixels;
}
