/*
 * Places four font files in the library's read-only data and hands each out as a byte span. The
 * assembler block puts every file between a start label and an _end label; the extern arrays name
 * those labels, and each accessor builds its span from the pair, so the length is the distance
 * between them. No bytes are copied.
 */
#include <cstdint>

#include "plugins/halvo/halvo_plugin/player/connection_ui/fonts/fonts.h"

// The four font files, placed in the image's read-only data by the assembler; their paths come
// from the build (MIRN_ROBOTO_TTF, MIRN_ROBOTO_MONO_TTF, MIRN_FORK_AWESOME_TTF, MIRN_FEATHER_TTF).
#define MIRN_HALVO_EMBED(name, path)        \
    ".balign 16\n"                          \
    ".hidden " #name "\n"                   \
    ".hidden " #name "_end\n" #name ":\n"   \
    ".incbin \"" path "\"\n" #name "_end:\n"

// The pushed section is popped again so that what the compiler emits next does not land in
// .rodata.
__asm__(".pushsection .rodata\n"
        MIRN_HALVO_EMBED(mirn_halvo_roboto, MIRN_ROBOTO_TTF)
        MIRN_HALVO_EMBED(mirn_halvo_roboto_mono, MIRN_ROBOTO_MONO_TTF)
        MIRN_HALVO_EMBED(mirn_halvo_fork_awesome, MIRN_FORK_AWESOME_TTF)
        MIRN_HALVO_EMBED(mirn_halvo_feather, MIRN_FEATHER_TTF)
        ".popsection\n");

// The sizes stay open because only the assembler knows them.
extern "C" const uint8_t mirn_halvo_roboto[], mirn_halvo_roboto_end[];
extern "C" const uint8_t mirn_halvo_roboto_mono[], mirn_halvo_roboto_mono_end[];
extern "C" const uint8_t mirn_halvo_fork_awesome[], mirn_halvo_fork_awesome_end[];
extern "C" const uint8_t mirn_halvo_feather[], mirn_halvo_feather_end[];

namespace Mirn::halvo_plugin {

std::span<const uint8_t> roboto_ttf() { return {mirn_halvo_roboto, mirn_halvo_roboto_end}; }
std::span<const uint8_t> roboto_mono_ttf() { return {mirn_halvo_roboto_mono, mirn_halvo_roboto_mono_end}; }
std::span<const uint8_t> fork_awesome_ttf() { return {mirn_halvo_fork_awesome, mirn_halvo_fork_awesome_end}; }
std::span<const uint8_t> feather_ttf() { return {mirn_halvo_feather, mirn_halvo_feather_end}; }

}  // namespace Mirn::halvo_plugin
