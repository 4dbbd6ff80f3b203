// Images against the recording driver: the Targa and raw readers with their refusals, upload
// sizes (rounding, picture mip, the resampler past 1024), the name hash, the table limit with
// reuse of freed records, purging, the texture filter, the colour tables and the image list.
#include "renderer/tr_image.h"

#include "tests/renderer/fake_gl_start.h"
#include "tests/support/mem_game_dir.h"
#include "tests/renderer/renderer_test_env.h"
#include "tests/support/print_capture.h"
#include "tools/tga_writer.h"

#include "core/console/cvar.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

using namespace renderer_test;
using test_support::PrintCapture;

namespace {

// The shared in-memory game directory; every whole-file read and every open is logged in opened.
std::map<std::string, std::vector<uint8_t>> &files = test_support::gameDir.files;
// Both names are references into gameDir. SetUp assigns a fresh value over the object instead of
// replacing it, so the references stay valid and see the emptied containers.
std::vector<std::string> &opened = test_support::gameDir.names;
using test_support::mem_game_dir::Close;
using test_support::mem_game_dir::FreeFile;
using test_support::mem_game_dir::OpenRead;
using test_support::mem_game_dir::Read;
using test_support::mem_game_dir::ReadQuiet;

// A Targa file: pixels given top row first as R G B A, stored bottom row first.
std::vector<uint8_t> Tga(int type, int bits, int w, int h, const std::vector<uint8_t> &rgba, int idLength = 0) {
    // The 18 bytes are the Targa header. Zeroing it matters: bytes left unset, such as the colour
    // map type in byte 1, must read as "none" or the decoder refuses the file.
    std::vector<uint8_t> out(18, 0);
    out[0] = static_cast<uint8_t>(idLength);
    out[2] = static_cast<uint8_t>(type);
    // Sizes are split low byte first, so a width of 300 is stored as 44, 1.
    out[12] = static_cast<uint8_t>(w);
    out[13] = static_cast<uint8_t>(w >> 8);
    out[14] = static_cast<uint8_t>(h);
    out[15] = static_cast<uint8_t>(h >> 8);
    out[16] = static_cast<uint8_t>(bits);
    // Filler for the identification field between header and pixels. A decoder that failed to skip
    // it would take 0xEE bytes as colour and shift the pixels after it.
    for (int i = 0; i < idLength; i++)
        out.push_back(0xEE);
    // Walking y downwards writes the last row of rgba first. The index into rgba still counts from
    // the top, so the decoder has to turn the rows over again to match.
    for (int y = h - 1; y >= 0; y--) {
        for (int x = 0; x < w; x++) {
            const uint8_t *p = &rgba[4 * (y * w + x)];
            // A grey file carries one byte a pixel, taken from red; green, blue and alpha of the
            // input are dropped.
            if (bits == 8) {
                out.push_back(p[0]);
            } else {
                // Targa stores blue, green, red, with alpha last, so red and blue swap places
                // against the input.
                out.push_back(p[2]);
                out.push_back(p[1]);
                out.push_back(p[0]);
                if (bits == 32)
                    out.push_back(p[3]);
            }
        }
    }
    return out;
}

// Builds a raw picture: three ints in the machine's byte order (width, height, alpha flag), then w
// * h * 4 bytes all equal to value. A nonzero missing cuts that many bytes off the end: Ftx(4, 2,
// 0, 9, 1) gives 12 + 32 - 1 = 43 bytes.
std::vector<uint8_t> Ftx(int w, int h, int alpha, uint8_t value, int missing = 0) {
    std::vector<uint8_t> out(12);
    std::memcpy(&out[0], &w, 4);
    std::memcpy(&out[4], &h, 4);
    std::memcpy(&out[8], &alpha, 4);
    // A zero or negative width yields a bare header. Without the clamp, a negative w turned into
    // size_t would ask for an enormous buffer. Passing missing along with such a width would eat
    // into the header.
    out.resize(12 + static_cast<size_t>(w > 0 ? w : 0) * h * 4 - missing, value);
    return out;
}

// Byte i is i * 7 + 3 modulo 256, so the first pixel is 3, 10, 17, 24. As 7 is odd, values repeat
// only after 256 bytes, which makes swapped channels or rows visible in a small picture.
std::vector<uint8_t> Pattern(int w, int h) {
    std::vector<uint8_t> rgba(static_cast<size_t>(w) * h * 4);
    for (size_t i = 0; i < rgba.size(); i++)
        rgba[i] = static_cast<uint8_t>(i * 7 + 3);
    return rgba;
}

// The outcome of one decode. A refused file leaves pixels empty and the printed warning in error;
// a good one leaves error empty, so a test that expects "" also fails on an unexpected print.
struct Decoded {
    std::vector<uint8_t> pixels;
    int width = 0, height = 0, alpha = 0;
    std::string error;
};

// Runs the decoder on a file held in memory and copies the result into a vector, so callers have
// nothing to free. The pointer starts as null, and staying null is how a refusal is recognised.
Decoded Decode(const std::vector<uint8_t> &file) {
    Decoded d;
    uint8_t *pixels = nullptr;
    test_support::PrintCapture capture;
    R_DecodeTGA(file.data(), static_cast<int>(file.size()), "t.tga", &pixels, &d.width, &d.height, &d.alpha);
    d.error = capture.Take();
    if (pixels) {
        // The decoder's output is four bytes a pixel whatever the file's depth, hence the fixed
        // factor.
        d.pixels.assign(pixels, pixels + static_cast<size_t>(d.width) * d.height * 4);
        ri.Free(pixels);
    }
    return d;
}

// Brings the renderer up against the fake driver before each test and shuts it down afterwards, so
// image records and file contents do not carry over from one test to the next.
class ImageTest : public ::testing::Test {
protected:
    void SetUp() override {
        StartSmallFakeWindow();
        test_support::gameDir = {};
        // Must follow the reset above, which would otherwise clear the flag and leave opened
        // empty.
        test_support::gameDir.logOpens = true;
        Set("r_ignoreGLErrors", "1");
        // Console variables outlive a test, so the ones these tests depend on are set again before
        // the renderer starts. No picture mip, gamma 1 and intensity 1 mean uploads keep their
        // size and colours unless a test changes them.
        Set("r_picmip", "0");
        Set("r_roundImagesDown", "1");
        Set("r_gamma", "1");
        Set("r_intensity", "1");
        Set("r_textureMode", "GL_LINEAR_MIPMAP_NEAREST");
        Set("r_texturebits", "0");
        Set("r_colorbits", "16");
        Set("r_simpleMipMaps", "1");
        Set("r_colorMipLevels", "0");
        imports = MakeImports(false);
        // File access is redirected to the in-memory directory. This has to happen before the
        // table is handed to R_ExchangeApi below.
        imports.FS_ReadFileQuiet = ReadQuiet;
        imports.FS_FreeFile = FreeFile;
        imports.FS_FOpenFileRead = OpenRead;
        imports.FS_Read = Read;
        imports.FS_CloseHandle = Close;
        PrintCapture capture;
        re = R_ExchangeApi(REF_API_VERSION, &imports);
        // A fatal failure here skips the test body, yet GoogleTest still runs TearDown, which is
        // why TearDown checks re for null.
        ASSERT_NE(re, nullptr);
        re->StartRegistration(&config);
    }
    void TearDown() override {
        if (re)
            re->Shutdown(1);
        re = nullptr;
    }
    // Makes an image from Pattern without going through a file. The pixels live in a local,
    // writable copy because R_CreateImage may store gamma corrected colours back into the buffer
    // it is given.
    TextureImage *Create(const char *name, int w, int h, int mipmap, int picmip) {
        std::vector<uint8_t> rgba = Pattern(w, h);
        return R_CreateImage(name, rgba.data(), w, h, mipmap, picmip, 0, 0, IMG_GL_REPEAT);
    }
    RendererImports imports{};
    RendererExports *re = nullptr;
    GLDriverInfo config{};
};

TEST_F(ImageTest, TargaDecodesEachKindTopRowFirst) {
    std::vector<uint8_t> rgba = {10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 110, 120,
                                 130, 140, 150, 160, 170, 180, 190, 200, 210, 220, 230, 240};
    // Covers plain colour with and without alpha, a file with an identification field, and grey.
    // Only the 32 bit rows should report alpha.
    struct Case {
        int type, bits, idLength;
        bool alpha;
    } cases[] = {{2, 32, 0, true}, {2, 24, 0, false}, {2, 32, 5, true}, {3, 8, 0, false}};
    for (const Case &c : cases) {
        Decoded d = Decode(Tga(c.type, c.bits, 3, 2, rgba, c.idLength));
        ASSERT_EQ(d.error, "") << c.type << "/" << c.bits;
        EXPECT_EQ(d.width, 3);
        EXPECT_EQ(d.height, 2);
        EXPECT_EQ(d.alpha, c.alpha ? 1 : 0);
        for (int i = 0; i < 6; i++) {
            const uint8_t *p = &d.pixels[4 * i];
            const uint8_t *q = &rgba[4 * i];
            if (c.bits == 8) {
                EXPECT_EQ(p[0], q[0]);
                EXPECT_EQ(p[1], q[0]);
                EXPECT_EQ(p[2], q[0]);
                EXPECT_EQ(p[3], 255);
            } else {
                EXPECT_EQ(p[0], q[0]);
                EXPECT_EQ(p[1], q[1]);
                EXPECT_EQ(p[2], q[2]);
                EXPECT_EQ(p[3], c.bits == 32 ? q[3] : 255);
            }
        }
    }
}

TEST_F(ImageTest, TargaRunsAcrossRowsEqualThePlainTwin) {
    // 3 x 2, 24 bits: a run of four pixels crosses the end of the bottom row, then two raw pixels.
    std::vector<uint8_t> file(18, 0);
    file[2] = 10;
    file[12] = 3;
    file[14] = 2;
    file[16] = 24;
    // The high bit of a packet byte marks a run and the low seven bits hold the count less one:
    // 0x83 is a run of 4, 0x01 is 2 raw pixels. Colours are blue first, so 3, 2, 1 reads back as
    // red 1, green 2, blue 3. Three pixels of the run fill the bottom row and the fourth becomes
    // the top left one.
    const uint8_t run[] = {0x83, 3, 2, 1, 0x01, 9, 8, 7, 6, 5, 4};
    file.insert(file.end(), run, run + sizeof(run));
    std::vector<uint8_t> rgba = {1, 2, 3, 255, 7, 8, 9, 255, 4, 5, 6, 255,   // top row
                                 1, 2, 3, 255, 1, 2, 3, 255, 1, 2, 3, 255};  // bottom row
    Decoded runs = Decode(file);
    Decoded plain = Decode(Tga(2, 24, 3, 2, rgba));
    ASSERT_EQ(runs.error, "");
    EXPECT_EQ(runs.pixels, plain.pixels);
    // Checks the plain file against the hand-written values too; comparing the two decodes alone
    // would miss a mistake they share.
    EXPECT_EQ(plain.pixels, rgba);
}

// Pictures of runs of every length (1 to past 128, so packets of both kinds run across row ends
// and end at them) in 24 and 32 bits, at widths around the decoder's four-pixel stores: each
// decodes to its own pixels, and each cut of its file is refused.
TEST_F(ImageTest, TargaRunLengthPicturesDecodeToTheirPixelsAndCutFilesAreRefused) {
    // The standard fixes the output of mt19937 for a given seed, so a failing picture comes back
    // on the next run. Adding or moving a draw changes the pictures that follow.
    std::mt19937 random(2024);
    for (bool alpha : {false, true}) {
        for (int width : {1, 3, 4, 7, 9, 37, 130}) {
            tools::Image image;
            image.width = width;
            // Keeps each picture above 2400 pixels whatever its width: width 1 gets 2403 rows,
            // width 130 gets 18 + 3 = 21 rows or 2730 pixels.
            image.height = 2400 / width + 3;
            image.alpha = alpha;
            while (image.pixels.size() < static_cast<size_t>(image.width) * image.height) {
                // A run of one colour, or a stretch of distinct ones (written as raw packets).
                int length = 1 + static_cast<int>(random() % 160);
                bool run = random() % 2 == 0;
                for (int i = 0; i < length; i++) {
                    // The first pixel of a stretch draws a new colour, and later pixels of a run
                    // repeat it. The test on i also ensures that back() is not called on an empty
                    // vector.
                    uint32_t v = run && i > 0 ? 0 : static_cast<uint32_t>(random());
                    tools::Rgba c = run && i > 0 ? image.pixels.back()
                                                 : tools::Rgba{uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
                    image.pixels.push_back(c);
                }
            }
            // The last stretch may overshoot the picture, so the surplus is trimmed to the exact
            // size.
            image.pixels.resize(static_cast<size_t>(image.width) * image.height);
            // A 24 bit file has no room for the random alpha, so 255 is expected in its place.
            std::vector<uint8_t> expected;
            for (const tools::Rgba &c : image.pixels)
                expected.insert(expected.end(), {c.r, c.g, c.b, alpha ? c.a : uint8_t(255)});
            std::vector<uint8_t> file = tools::WriteTga(image, true);
            Decoded d = Decode(file);
            ASSERT_EQ(d.error, "") << width << (alpha ? " x 32" : " x 24");
            EXPECT_EQ(d.pixels, expected) << width << (alpha ? " x 32" : " x 24");
            // The cuts fall at the end, inside the data and, with 19, one byte past the 18 byte
            // header. The file must be longer than 600 bytes, or the unsigned subtraction would
            // wrap.
            for (size_t cut : {file.size() - 1, file.size() - 2, file.size() - 600, file.size() / 2, size_t(19)}) {
                std::vector<uint8_t> shorter(file.begin(), file.begin() + static_cast<ptrdiff_t>(cut));
                EXPECT_EQ(Decode(shorter).error, "WARNING: LoadTGA: file 't.tga' is truncated\n") << width << " cut at " << cut;
            }
        }
    }
}

TEST_F(ImageTest, TargaRefusalsNameTheFault) {
    std::vector<uint8_t> rgba = Pattern(2, 2);
    std::vector<uint8_t> colormap = Tga(2, 24, 2, 2, rgba);
    colormap[1] = 1;
    std::vector<uint8_t> zeroWide = Tga(2, 24, 2, 2, rgba);
    zeroWide[12] = 0;
    std::vector<uint8_t> huge = Tga(2, 24, 2, 2, rgba);
    // The file still holds just four pixels, but the expected message is "bad size" and not
    // "truncated", so the decoder has to judge the dimensions before it compares them with the
    // file length.
    huge[12] = huge[13] = huge[14] = huge[15] = 0xff;
    std::vector<uint8_t> shortPlain = Tga(2, 32, 2, 2, rgba);
    // Only the alpha byte of the last stored pixel is lost, 33 bytes instead of 34, which pins the
    // length check to the exact byte.
    shortPlain.pop_back();
    // A hand-made header for a 4 x 4 run-length picture of 24 bits; its 16 pixels are what the
    // single packet added below claims to cover.
    std::vector<uint8_t> shortRun(18, 0);
    shortRun[2] = 10;
    shortRun[12] = 4;
    shortRun[14] = 4;
    shortRun[16] = 24;
    shortRun.push_back(0x8f);  // a run of 16 whose pixel is missing
    std::vector<uint8_t> shortRaw = shortRun;
    shortRaw.back() = 0x0f;   // sixteen raw pixels, two present
    shortRaw.insert(shortRaw.end(), 6, 1);
    struct Case {
        std::vector<uint8_t> file;
        const char *message;
    } cases[] = {
        {Tga(1, 24, 2, 2, rgba), "LoadTGA: Only type 2 (RGB), 3 (gray), and 10 (RGB) TGA images supported\n"},
        {colormap, "LoadTGA: colormaps not supported\n"},
        {Tga(2, 8, 2, 2, rgba), "LoadTGA: Only 32 or 24 bit images supported (no colormaps)\n"},
        {[&] { auto f = Tga(3, 8, 2, 2, rgba); f[16] = 16; return f; }(),
         "LoadTGA: illegal pixel_size '16' in file 't.tga'\n"},
        {zeroWide, "LoadTGA: bad size 0x2 in file 't.tga'\n"},
        {huge, "LoadTGA: bad size 65535x65535 in file 't.tga'\n"},
        {shortPlain, "LoadTGA: file 't.tga' is truncated\n"},
        {shortRun, "LoadTGA: file 't.tga' is truncated\n"},
        {shortRaw, "LoadTGA: file 't.tga' is truncated\n"},
        {std::vector<uint8_t>(10, 0), "LoadTGA: file 't.tga' is truncated\n"},
    };
    // A damaged picture stops nothing: it is refused with a warning and its user falls back.
    for (const Case &c : cases) {
        Decoded d = Decode(c.file);
        // The whole text is compared, so a row passes only if the intended check refused the file
        // and nothing else was printed.
        EXPECT_EQ(d.error, std::string("WARNING: ") + c.message);
        EXPECT_TRUE(d.pixels.empty());
    }
}

TEST_F(ImageTest, ResamplerBoxFilterOfFourSamples) {
    // 3 x 1 to 2 x 1: step 98304, columns (0, 1) and (1, 2); rows are all row 0.
    const uint8_t in[12] = {0, 0, 0, 0, 100, 100, 100, 100, 200, 200, 200, 200};
    uint8_t out[8] = {};
    R_ResamplePixels(in, 3, 1, out, 2, 1);
    // Each output pixel averages two columns from two rows. Both rows are row 0 here, so the first
    // is (0 + 100 + 0 + 100) / 4 = 50 and the second (100 + 200 + 100 + 200) / 4 = 150.
    EXPECT_EQ(out[0], 50);
    EXPECT_EQ(out[4], 150);
}

TEST_F(ImageTest, UploadSizesFollowRoundingAndPictureMip) {
    // Rows in turn: 300 x 200 rounds down to 256 x 128 or up to 512 x 256; a picture mip of 1
    // halves 256 to 128, but only where the image allows it; 1500 grows to 2048; and a mip of 3 on
    // a 1 x 1 picture stops at 1.
    struct Case {
        int w, h, roundDown, picmip, allowPicmip, mipmap;
        int uploadW, uploadH;
    } cases[] = {
        {300, 200, 1, 0, 0, 0, 256, 128}, {300, 200, 0, 0, 0, 0, 512, 256}, {256, 256, 1, 1, 1, 1, 128, 128},
        {256, 256, 1, 1, 0, 1, 256, 256}, {1500, 4, 0, 0, 0, 0, 2048, 4},  {1, 1, 1, 3, 1, 1, 1, 1},
    };
    int n = 0;
    for (const Case &c : cases) {
        // Both variables must be set before Create, since the upload size is worked out while the
        // image is made.
        Set("r_roundImagesDown", c.roundDown ? "1" : "0");
        Set("r_picmip", std::to_string(c.picmip).c_str());
        std::string name = "sized" + std::to_string(n++);
        TextureImage *image = Create(name.c_str(), c.w, c.h, c.mipmap, c.allowPicmip);
        EXPECT_EQ(image->uploadWidth, c.uploadW) << name;
        EXPECT_EQ(image->uploadHeight, c.uploadH) << name;
        // The record keeps the source width next to the uploaded one, even after rounding.
        EXPECT_EQ(image->width, c.w);
    }
}

TEST_F(ImageTest, NamesAreCaseSensitiveAndReuseWarns) {
    files["tex/a.tga"] = Tga(2, 24, 2, 2, Pattern(2, 2));
    files["tex/A.tga"] = Tga(2, 24, 2, 2, Pattern(2, 2));
    TextureImage *lower = R_FindImageFile("tex/a.tga", 1, 1, 0, IMG_GL_REPEAT);
    TextureImage *upper = R_FindImageFile("tex/A.tga", 1, 1, 0, IMG_GL_REPEAT);
    ASSERT_NE(lower, nullptr);
    ASSERT_NE(upper, nullptr);
    EXPECT_NE(lower, upper);
    // Opened after the first two loads, so it holds only what the repeated request prints.
    PrintCapture capture;
    // Same name, but another mipmap flag and wrap mode. The existing image is returned and each
    // difference earns its own warning.
    EXPECT_EQ(R_FindImageFile("tex/a.tga", 0, 1, 0, IMG_GL_CLAMP), lower);
    std::string out = capture.Take();
    EXPECT_NE(out.find("WARNING: reused image tex/a.tga with mixed mipmap parm\n"), std::string::npos) << out;
    EXPECT_NE(out.find("WARNING: reused image tex/a.tga with mixed glWrapClampMode parm\n"), std::string::npos);
    EXPECT_EQ(R_FindImageFile("tex/missing.tga", 1, 1, 0, IMG_GL_REPEAT), nullptr);
    // No such file exists, and the Targa of the same base name does not stand in for it.
    EXPECT_EQ(R_FindImageFile("tex/a.jpg", 1, 1, 0, IMG_GL_REPEAT), nullptr);
}

TEST_F(ImageTest, RawTwinWinsAndAShortOneFallsBack) {
    files["r/one.tga"] = Tga(2, 24, 2, 2, Pattern(2, 2));
    // The twin is 4 wide and the Targa 2, so the width of the loaded image tells which file was
    // used.
    files["r/one.ftx"] = Ftx(4, 2, 1, 9);
    opened.clear();
    TextureImage *raw = R_FindImageFile("r/one.tga", 0, 0, 0, IMG_GL_REPEAT);
    ASSERT_NE(raw, nullptr);
    EXPECT_EQ(raw->width, 4);
    EXPECT_EQ(raw->hasAlpha, 1);
    // The exact list shows that the Targa was not even opened once the raw twin had loaded.
    EXPECT_EQ(opened, std::vector<std::string>{"r/one.ftx"});

    // An empty file, one that lacks its last byte, a zero width and a negative width. Each must
    // lead to the 2 pixel wide Targa instead of an error.
    const std::vector<uint8_t> shortTwins[] = {{}, Ftx(4, 2, 0, 9, 1), Ftx(0, 2, 0, 9), Ftx(-4, 2, 0, 9)};
    int n = 0;
    for (const auto &twin : shortTwins) {
        // Each twin needs a new base name, because a name already in the table returns its image
        // without exercising the files again.
        std::string base = "r/two" + std::to_string(n++);
        files[base + ".tga"] = Tga(2, 24, 2, 2, Pattern(2, 2));
        files[base + ".ftx"] = twin;
        TextureImage *image = R_FindImageFile((base + ".tga").c_str(), 0, 0, 0, IMG_GL_REPEAT);
        ASSERT_NE(image, nullptr) << base;
        EXPECT_EQ(image->width, 2) << base;
    }
}

TEST_F(ImageTest, LongNamesAndTheTableLimit) {
    // 64 characters is the shortest name tried and is already too long. The direct call and the
    // file lookup have to fail with the same text.
    std::string longName(64, 'x');
    std::vector<uint8_t> rgba = Pattern(1, 1);
    for (const std::string &name : {longName, longName + ".tga"}) {
        try {
            if (name.size() == 64)
                R_CreateImage(name.c_str(), rgba.data(), 1, 1, 0, 0, 0, 0, IMG_GL_REPEAT);
            else
                R_FindImageFile(name.c_str(), 0, 0, 0, IMG_GL_REPEAT);
            // Reached only if the call returned; the expected path leaves through the exception.
            ADD_FAILURE() << "no error for " << name;
        } catch (const RendererError &e) {
            EXPECT_EQ(e.message, "R_CreateImage: \"" + name + "\" is too long\n");
        }
    }
    // Taken after the refused names, so it is also the index of the first record the loop below
    // fills.
    int builtins = tr.numImages;
    for (int i = builtins; i < IMAGE_TABLE_SIZE; i++)
        R_CreateImage(("fill" + std::to_string(i)).c_str(), rgba.data(), 1, 1, 0, 0, 0, 0, IMG_GL_REPEAT);
    EXPECT_EQ(tr.numImages, IMAGE_TABLE_SIZE);
    try {
        R_CreateImage("one too many", rgba.data(), 1, 1, 0, 0, 0, 0, IMG_GL_REPEAT);
        ADD_FAILURE() << "no error at the limit";
    } catch (const RendererError &e) {
        EXPECT_EQ(e.message, "R_CreateImage: MAX_DRAWIMAGES hit\n");
    }
    // The refused image must not have been left behind in the name lookup.
    EXPECT_EQ(R_FindImageByName("one too many"), nullptr);
    // The next sequence asks for none of them: a purge frees them and their records are reused.
    re->FinishRegistration();
    // The fill images belong to the sequence just finished. It takes one more start and finish in
    // which they are not asked for before they are purged.
    re->StartRegistration(&config);
    re->FinishRegistration();
    EXPECT_EQ(R_FindImageByName("fill100"), nullptr);
    EXPECT_NE(R_FindImageByName("*white"), nullptr);
    TextureImage *reused = R_CreateImage("after purge", rgba.data(), 1, 1, 0, 0, 0, 0, IMG_GL_REPEAT);
    // The new image lands in the lowest freed record, directly behind the builtins, which survived
    // the purge. The count below stays at the limit because it covers freed records as well as
    // those in use.
    EXPECT_EQ(reused - trImages.table, builtins);
    EXPECT_EQ(tr.numImages, IMAGE_TABLE_SIZE);
}

TEST_F(ImageTest, RestartKeepsAskedImagesOnly) {
    files["k/kept.tga"] = Tga(2, 24, 2, 2, Pattern(2, 2));
    files["k/gone.tga"] = Tga(2, 24, 2, 2, Pattern(2, 2));
    R_FindImageFile("k/kept.tga", 0, 0, 0, IMG_GL_REPEAT);
    R_FindImageFile("k/gone.tga", 0, 0, 0, IMG_GL_REPEAT);
    re->FinishRegistration();
    re->StartRegistration(&config);
    // Asking again in the new sequence is what saves this image; the purge at FinishRegistration
    // drops the other.
    R_FindImageFile("k/kept.tga", 0, 0, 0, IMG_GL_REPEAT);
    re->FinishRegistration();
    EXPECT_NE(R_FindImageByName("k/kept.tga"), nullptr);
    EXPECT_EQ(R_FindImageByName("k/gone.tga"), nullptr);
}

TEST_F(ImageTest, TextureFilterNames) {
    struct Case {
        const char *name;
        int card;
        int min, mag;
        const char *printed;
    } cases[] = {
        {"gl_nearest", CARD_GENERIC, GL_NEAREST, GL_NEAREST, ""},
        {"GL_LINEAR_MIPMAP_LINEAR", CARD_GENERIC, GL_LINEAR_MIPMAP_LINEAR, GL_LINEAR, ""},
        {"GL_LINEAR_MIPMAP_LINEAR", CARD_VOODOO_2D3D, GL_LINEAR_MIPMAP_NEAREST, GL_LINEAR,
         "Refusing to set trilinear on a voodoo.\n"},
        {"blurry", CARD_GENERIC, GL_LINEAR_MIPMAP_NEAREST, GL_LINEAR, "bad filter name\n"},
    };
    // glConfig is shared by the whole renderer, so the card type is saved here and put back after
    // the loop. The checks inside are EXPECT, which do not leave the test early.
    int card = glConfig.hardwareType;
    for (const Case &c : cases) {
        // Puts a known filter in place before each row. The "blurry" row relies on it: a bad name
        // must leave both values as they were.
        R_SetTextureFilter("GL_LINEAR_MIPMAP_NEAREST");
        glConfig.hardwareType = c.card;
        PrintCapture capture;
        R_SetTextureFilter(c.name);
        EXPECT_EQ(capture.Take(), c.printed);
        EXPECT_EQ(trImages.textureFilterMin, c.min) << c.name;
        EXPECT_EQ(trImages.textureFilterMag, c.mag) << c.name;
    }
    glConfig.hardwareType = card;
}

TEST_F(ImageTest, ColourTablesAndGammaAtUpload) {
    EXPECT_EQ(trImages.colorScaleNeeded, 0);
    EXPECT_EQ(trImages.lightScaleByte, 255);
    Set("r_gamma", "2");
    R_BuildColorTables();
    EXPECT_EQ(trImages.colorScaleNeeded, 1);
    // With gamma 2 the table is 255 * sqrt(v / 255): 64 gives 127.7, rounded to 128, and 128 gives
    // 180.7, rounded to 181. Both ends stay put.
    const int probes[][2] = {{0, 0}, {64, 128}, {128, 181}, {255, 255}};
    for (const auto &p : probes)
        EXPECT_EQ(trImages.gammaTable[p[0]], p[1]) << p[0];
    std::vector<uint8_t> rgba = {64, 128, 255, 64};
    TextureImage *image = R_CreateImage("gamma", rgba.data(), 1, 1, 1, 0, 0, 1, IMG_GL_REPEAT);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(rgba[0], 128);   // the caller's buffer carries the corrected level 0
    // Alpha holds the same 64 as red did, yet comes through unchanged, so the table is applied to
    // colour only.
    EXPECT_EQ(rgba[3], 64);
    Set("r_gamma", "9");
    R_BuildColorTables();
    // Too large a gamma is limited to 3, and the limited value is written back to the console
    // variable.
    EXPECT_STREQ(Cvar_StringValue("r_gamma"), "3.0");
    Set("r_gamma", "1");
    R_BuildColorTables();
}

TEST_F(ImageTest, ImageListShowsTheBuiltins) {
    PrintCapture capture;
    R_ImageListCommand();
    std::string out = capture.Take();
    // Searching backwards from position 0 can match only at the start, so this tests that the
    // output begins with the header.
    EXPECT_EQ(out.rfind("\n      -w-- -h-- -mm- -TMU- -if-- wrap --name-------\n", 0), 0u) << out;
    EXPECT_NE(out.find("   0:   16   16  yes   0   RGB5 rept  *default\n"), std::string::npos) << out;
    EXPECT_NE(out.find(" 256   32  no    0   RGBA4clmp  *fog\n"), std::string::npos) << out;
    // Only the builtins exist at this point; adding one to the renderer changes this count.
    EXPECT_NE(out.find(" 6 total images\n\n"), std::string::npos) << out;
}

TEST_F(ImageTest, MipFilterSimpleAndWeighted) {
    Set("r_simpleMipMaps", "1");
    // One pixel wide and four high, so there are only pairs to average: (0 + 100) / 2 = 50 and (10
    // + 30) / 2 = 20. The result replaces the input, packed at its front, which puts the second
    // pixel at byte 4.
    uint8_t strip[16] = {0, 0, 0, 0, 100, 100, 100, 100, 10, 10, 10, 10, 30, 30, 30, 30};
    R_ShrinkMipLevel(strip, 1, 4);
    EXPECT_EQ(strip[0], 50);
    EXPECT_EQ(strip[4], 20);
    uint8_t square[16] = {0, 0, 0, 0, 4, 4, 4, 4, 8, 8, 8, 8, 16, 16, 16, 16};
    R_ShrinkMipLevel(square, 2, 2);
    // Four neighbours average to (0 + 4 + 8 + 16) / 4 = 7.
    EXPECT_EQ(square[0], 7);
    Set("r_simpleMipMaps", "0");
    uint8_t flat[4 * 16];
    // A flat picture must stay flat under the weighted filter; weights that did not add up to
    // their divisor would shift the 90.
    std::memset(flat, 90, sizeof(flat));
    R_ShrinkMipLevel(flat, 4, 4);
    EXPECT_EQ(flat[0], 90);
    Set("r_simpleMipMaps", "1");
}

}  // namespace

// The fixture writers' files read back through the image path.
namespace {

TEST_F(ImageTest, WrittenFixturesLoad) {
    tools::Image picture = tools::CheckerImage(4, 2, 1, {200, 100, 50, 255}, {10, 20, 30, 255});
    files["w/plain.tga"] = tools::WriteTga(picture);
    files["w/runs.tga"] = tools::WriteTgaWithId(picture, true, "made by the fixture writer");
    files["w/grey.tga"] = tools::WriteGreyTga(picture);
    tools::Image raw = tools::SolidImage(2, 2, {1, 2, 3, 4});
    // Set by hand so that the raw file carries the alpha flag checked at the end.
    raw.alpha = true;
    files["w/twin.tga"] = tools::WriteTga(picture);
    files["w/twin.ftx"] = tools::WriteFtx(raw);
    uint8_t *pixels = nullptr;
    int w = 0, h = 0, alpha = 0;
    std::vector<std::vector<uint8_t>> loaded;
    // The twin comes last on purpose: alpha is overwritten on each pass, and the final check reads
    // the value it left.
    for (const char *name : {"w/plain.tga", "w/runs.tga", "w/grey.tga", "w/twin.tga"}) {
        R_ReadImagePixels(name, &pixels, &w, &h, &alpha);
        ASSERT_NE(pixels, nullptr) << name;
        loaded.emplace_back(pixels, pixels + w * h * 4);
        ri.Free(pixels);
    }
    // Run-length packets and an identification text must not change the pixels.
    EXPECT_EQ(loaded[0], loaded[1]);
    EXPECT_EQ(loaded[0][0], 200);
    EXPECT_EQ(loaded[2][0], 200);
    EXPECT_EQ(loaded[2][1], 200);
    EXPECT_EQ(loaded[2][3], 255);
    EXPECT_EQ(loaded[3], (std::vector<uint8_t>{1, 2, 3, 4, 1, 2, 3, 4, 1, 2, 3, 4, 1, 2, 3, 4}));
    EXPECT_EQ(alpha, 1);
}

}  // namespace

namespace {

TEST_F(ImageTest, RefreshReadsTheNewPictureAndKeepsTheOldWhenGone) {
    files["f/pic.tga"] = Tga(2, 24, 2, 2, Pattern(2, 2));
    TextureImage *old = R_FindImageFile("f/pic.tga", 0, 0, 0, IMG_GL_REPEAT);
    ASSERT_NE(old, nullptr);
    // The same name now holds a picture of another size, so the width shows whether the file was
    // read again.
    files["f/pic.tga"] = Tga(2, 24, 4, 2, Pattern(4, 2));
    TextureImage *fresh = R_RefreshImage(old, 0, 0, 0, IMG_GL_REPEAT);
    ASSERT_NE(fresh, nullptr);
    EXPECT_EQ(fresh->width, 4);
    files.erase("f/pic.tga");
    // With the file gone, the refresh must hand back the image it was given, with its size and
    // name intact, and not null.
    TextureImage *kept = R_RefreshImage(fresh, 0, 0, 0, IMG_GL_REPEAT);
    EXPECT_EQ(kept, fresh);
    EXPECT_EQ(kept->width, 4);
    EXPECT_STREQ(kept->name, "f/pic.tga");
}

}  // namespace
