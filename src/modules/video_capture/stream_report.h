#pragma once
// What a source reports about its own stream (the format and rate a file turns out to have, the
// caps a pipeline settled on, a clone's crop taken from its source) goes through the engine
// (Engine::changeStreamFromOutside): the undo history writes it into every state it keeps, so
// the operator's undo leaves it as the source left it and it never makes a step, whatever the
// operator pressed in that frame. A source without an engine (a tool's, a test's) writes its
// record alone. `write` gets each copy's record of the stream: it must leave a copy in which the
// stream is of another kind alone.

#include <functional>

namespace Mirn {

class Engine;
namespace Config {
struct PanoramaVideoStream;
}

void report_stream(Engine* engine, Config::PanoramaVideoStream& stream,
                   const std::function<void(Config::PanoramaVideoStream&)>& write);

}  // namespace Mirn
