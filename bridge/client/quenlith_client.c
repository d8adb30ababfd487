/* quenlith_client <sample.zor> <library folder>: a program outside the engine drives
 * libquenlith.so through its JSON functions and the test host. It opens the sample plant, finds
 * tank T-101, frames it from above, renders and checks the pixels, reads the tank's size, changes
 * the document's frame rate, saves and reads the rate back from the saved file. Exit code 0 when
 * every step gave what it should; each failure is printed. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "bridge/quenlith_bridge.h"
#include "testing/quenlith_host.h"

/* Width and height of the rendered image in pixels. */
enum { kSize = 64 };

/* Failed steps are counted and the run goes on, so one run can report several; main turns the
   count into the exit code. */
static int g_failures = 0;

/* Hands the condition back, so that a caller can print a failure and skip the steps that depend on
   it in one expression. The detail may be NULL. */
static int Check(int condition, const char* what, const char* detail) {
    if (!condition) {
        fprintf(stderr, "FAILED: %s%s%s\n", what, detail ? ": " : "", detail ? detail : "");
        ++g_failures;
    }
    return condition;
}

/* Whether the library the functions came from lies in folder. */
static int LoadedFrom(const char* folder) {
    Dl_info info;
    char loaded[PATH_MAX];
    char wanted[PATH_MAX];
    /* dladdr names the loaded file that holds the given address, so this asks about the library
       really in use and not the one meant at link time. */
    if (!dladdr((void*)&KxOpBridgeValidateJson, &info) || !info.dli_fname) return 0;
    /* Both paths are resolved first, since a symbolic link or a relative path would make equal
       places compare as different. */
    if (!realpath(info.dli_fname, loaded) || !realpath(folder, wanted)) return 0;
    const size_t length = strlen(wanted);
    /* The slash right after the prefix keeps /a/lib from matching /a/lib2/x.so, and the absence of
       a further slash means the file lies directly in the folder. */
    return strncmp(loaded, wanted, length) == 0 && loaded[length] == '/' && !strchr(loaded + length + 1, '/');
}

/* One [model, path] pair: the text opens with a number, holds one string and no other comma. */
static int IsOnePair(const char* text) {
    int model = -1;
    int consumed = 0;
    /* sscanf does not count %n in its result, so it answers 1 even when the comma and quote after
       the number are missing. Then consumed stays 0, which is why it is tested as well. */
    if (sscanf(text, "[%d,\"%n", &model, &consumed) != 1 || consumed == 0 || model < 0) return 0;
    const char* close = strchr(text + consumed, '"');
    /* The first closing quote must be followed by the bracket and the end of the text: [0,\"a\"]
       passes, while [0,\"a\",\"b\"] does not. */
    return close && strcmp(close, "\"]") == 0;
}

/* Bytes are scaled to 0..1 to match the colour table. The square root is left out because only the
   order of distances matters, and the fourth byte is not read. */
static double Distance2(const uint8_t* pixel, const double colour[3]) {
    double sum = 0;
    for (int i = 0; i < 3; ++i) {
        const double d = pixel[i] / 255.0 - colour[i];
        sum += d * d;
    }
    return sum;
}

/* The sample's colours and the host's black background. */
enum { kTank = 0, kPipe = 4 };
/* kTank and kPipe are indices into this table, so its order must not change without them. Black
   takes part as the last entry, so a pixel that missed the model is not forced onto a model
   colour. */
static const double kColours[][3] = {{0.72, 0.76, 0.82}, {0.10, 0.55, 0.30}, {0.15, 0.30, 0.75},
                                     {0.90, 0.68, 0.10}, {0.80, 0.28, 0.12}, {0.85, 0.85, 0.80},
                                     {0, 0, 0}};

/* The index of the colour nearest the pixel's. */
static size_t Nearest(const uint8_t* pixel) {
    /* Starts with entry 0 as the best so far; on a tie the lower index stays. */
    size_t nearest = 0;
    for (size_t i = 1; i < sizeof kColours / sizeof kColours[0]; ++i)
        if (Distance2(pixel, kColours[i]) < Distance2(pixel, kColours[nearest])) nearest = i;
    return nearest;
}

/* Writes an orthographic camera above the box's centre, looking straight down with +Y up. For a
   box from (0,0,0) to (3,3,4) the width is 3, the camera stands at 4 + 2 * 3 = 10, the target
   distance is 10 - 2 = 8, and both extents are 3, to suit the square image. */
static void Camera(char* out, size_t size, const KxLBox3f* box) {
    const double cx = (box->min.x + box->max.x) / 2;
    const double cy = (box->min.y + box->max.y) / 2;
    const double cz = (box->min.z + box->max.z) / 2;
    const double width = box->max.x - box->min.x;
    const double height = box->max.z + 2 * width;
    /* Seventeen significant digits are enough for a double to read back unchanged. */
    snprintf(out, size,
             "{\"Type\":\"QuarloCommonCamera\",\"Version\":1,\"UnitsToMetersScaleFactor\":1,"
             "\"WorldUpDirection\":[0,0,1],\"WorldFrontDirection\":[0,1,0],\"WorldRightDirection\":[1,0,0],"
             "\"Position\":[%.17g,%.17g,%.17g],\"ViewDirection\":[0,0,-1],\"UpDirection\":[0,1,0],"
             "\"Projection\":\"Orthographic\",\"VerticalExtent\":%.17g,\"HorizontalExtent\":%.17g,"
             "\"TargetDistance\":%.17g}",
             cx, cy, height, width, width, height - cz);
}

int main(int argc, char** argv) {
    if (argc != 3) {
        fprintf(stderr, "usage: %s <sample.zor> <library folder>\n", argv[0]);
        /* Wrong usage answers 2, to be told from 1 for a failed step. */
        return 2;
    }
    Check(LoadedFrom(argv[2]), "libquenlith.so is the one in the library folder", argv[2]);
    /* mkdtemp writes the final name over the X's, so this has to be a writable array and not a
       pointer to a literal. */
    char folder[] = "/tmp/quenlith_client_XXXXXX";
    if (!Check(mkdtemp(folder) != NULL, "a scratch folder", NULL)) return 1;
    /* The 16 extra bytes hold \"/view.png\" or \"/saved.zor\", at most 10 characters; sizeof
       folder already counts the ending zero. */
    char image[sizeof folder + 16];
    char saved[sizeof folder + 16];
    snprintf(image, sizeof image, "%s/view.png", folder);
    snprintf(saved, sizeof saved, "%s/saved.zor", folder);

    /* Called before the host starts, so that this is the first Init; its Term comes after the host
       has stopped, so that it is the last. */
    Check(KxOpBimViewerBridgeInit() != 0, "the first Init registers the camera", NULL);
    KxTestHost* host = KxTestHostStart(folder, kSize, kSize);
    if (!Check(host != NULL, "the host starts", NULL)) return 1;
    KxOpKernel* kernel = KxTestHostKernel(host);
    KxUString8* text = KxTestHostNewText();
    KxOpFindSpec* spec = KxTestHostNewFindSpec();
    KxOpSelection* found = KxTestHostNewSelection();
    /* Filled from the JSON references and not by the search, so the box, camera and size steps
       below also depend on the items surviving that round trip. */
    KxOpSelection* read = KxTestHostNewSelection();

    if (Check(KxTestHostOpen(host, argv[1]), "the sample opens", argv[1])) {
        Check(KxOpBridgeGetCamera(kernel, KxTestHostViewPoint(host), text) &&
                  strstr(KxTestHostTextBytes(text), "\"Type\":\"QuarloCommonCamera\""),
              "the camera", KxTestHostTextBytes(text));

        Check(KxOpBridgeSetFindSpec(NULL,
                                    "{\"Type\":\"FindSpec\",\"Version\":1,\"Category\":\"Item\",\"Property\":"
                                    "\"Tag\",\"Value\":{\"Type\":\"Data\",\"Version\":1,\"ValueType\":"
                                    "\"DisplayString\",\"Value\":\"T-101\"}}",
                                    spec),
              "the find specification", NULL);
        Check(KxTestHostFindAll(host, spec, found) == 1, "one item tagged T-101", NULL);
        Check(KxOpBridgeGetItemReferencesJson(kernel, found, text) && IsOnePair(KxTestHostTextBytes(text)),
              "the found items as one [index, path] pair", KxTestHostTextBytes(text));
        /* Takes its input from the text the step above has just written; the one text object is
           reused throughout, so these steps cannot be reordered. */
        Check(KxOpBridgeReadItemReferencesJson(kernel, KxTestHostTextBytes(text), read),
              "the items read back", NULL);

        KxLBox3f box;
        /* The width becomes the camera's extents, so a box without any is refused before the
           camera is made. */
        if (Check(KxTestHostFirstItemBox(read, &box) && box.max.x > box.min.x, "the tank's box", NULL)) {
            KxLBox3f back;
            /* Compared byte by byte, so the text has to carry every digit needed to rebuild each
               double. */
            Check(KxOpBridgeWriteBox(NULL, &box, text) &&
                      KxOpBridgeReadBox(NULL, KxTestHostTextBytes(text), &back) &&
                      memcmp(&back, &box, sizeof box) == 0,
                  "the box written and read back exactly", KxTestHostTextBytes(text));
            /* Room for the fixed text and six numbers of at most 24 characters each. */
            char camera[1024];
            Camera(camera, sizeof camera, &box);
            Check(KxOpBridgeSetCamera(kernel, camera, KxTestHostViewPoint(host)), "the camera from above",
                  camera);
            /* Four bytes for each pixel, 16384 in all, kept off the stack by being static. */
            static uint8_t rgba[kSize * kSize * 4];
            if (Check(KxTestHostRender(host, image, rgba), "the render", image)) {
                /* Line L-101 comes down onto the roof's centre; beside it, across the line, the roof. */
                const uint8_t* centre = rgba + ((kSize / 2) * kSize + kSize / 2) * 4;
                /* Eight rows before the centre in the same column: row 24 where the centre is row
                   32. The image spans the tank's width, so this is an eighth of that width away. */
                const uint8_t* roof = centre - (kSize / 8) * kSize * 4;
                char pixel[64];
                snprintf(pixel, sizeof pixel, "%u %u %u", centre[0], centre[1], centre[2]);
                Check(Nearest(centre) == kPipe, "the centre shows the line's colour", pixel);
                snprintf(pixel, sizeof pixel, "%u %u %u", roof[0], roof[1], roof[2]);
                Check(Nearest(roof) == kTank, "the roof beside it shows the tank's colour", pixel);
                snprintf(pixel, sizeof pixel, "%u %u %u", rgba[0], rgba[1], rgba[2]);
                Check(rgba[0] == 0 && rgba[1] == 0 && rgba[2] == 0, "a corner shows the background", pixel);
            }
        }
        Check(KxTestHostPropertyText(host, read, "Item", "Size", text) &&
                  strcmp(KxTestHostTextBytes(text), "3.000 m") == 0,
              "the tank's size as a length of 3 m", KxTestHostTextBytes(text));

        /* Written with spaces after the colons, while the check on the reopened document looks for
           \"FrameRate\":30 without one, so this text handed back as it stands would not match. */
        Check(KxOpBridgeSetDocumentOptions(
                  kernel, "{\"Type\": \"DocumentOptions\", \"Version\": 1, \"FrameRate\": 30}"),
              "the frame rate set", NULL);
        if (Check(KxTestHostSave(host, saved), "the save", saved)) {
            /* A second host opens the saved file, so the rate it reports does not come from the
               first host's open document. */
            KxTestHost* again = KxTestHostStart(folder, kSize, kSize);
            Check(again && KxTestHostOpen(again, saved) &&
                      KxOpBridgeGetDocumentOptions(KxTestHostKernel(again), text) &&
                      strstr(KxTestHostTextBytes(text), "\"FrameRate\":30"),
                  "the saved document's frame rate", KxTestHostTextBytes(text));
            KxTestHostStop(again);
        }
    }

    KxTestHostDeleteSelection(read);
    KxTestHostDeleteSelection(found);
    KxTestHostDeleteFindSpec(spec);
    KxTestHostDeleteText(text);
    KxTestHostStop(host);
    Check(KxOpBimViewerBridgeTerm() == 1, "the last Term ends the streams", NULL);
    /* rmdir removes only an empty folder, so both files have to go first. */
    remove(image);
    remove(saved);
    rmdir(folder);
    return g_failures == 0 ? 0 : 1;
}
