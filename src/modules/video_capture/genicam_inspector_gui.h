#pragma once
// The diagnostic view of a loaded GenICam description: the register read and write requests the
// value code keeps for the control channel (each list with a "Clear" button), "Save XML" of the
// description text, and a read-only listing of every node, kind by kind. Apart from the two
// "Clear" buttons and the saved file it changes nothing.
//
// Threads: render thread only, under the control channel's mutex (the request lists are its).
// The trap: all node texts come from the camera and are drawn only as "%s" arguments; tree
// nodes take their identity from indices.

#include <string>

namespace Mirn {
class GenicamXml;
}

namespace Mirn::genicam {

struct XmlSaveSlot;

// Inside the caller's "Advanced" tree node. Without a save slot "Save XML" is not offered.
void draw_genicam_inspector(GenicamXml& description, const XmlSaveSlot* save);

// Writes the description's text as parsed (a zipped description's file, unzipped); false
// (logged) when the file cannot be written.
bool save_description_text(const GenicamXml& description, const std::string& path);

}  // namespace Mirn::genicam
