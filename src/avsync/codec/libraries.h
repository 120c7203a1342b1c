// The optional libraries beside the control. While an object of this class exists, their exports lie over the
// built-in rows of the codec tables. Without QuenmarIpp.dll none is bound, and one that lacks an export is ignored.
// The first object binds and the last unbinds, so nothing that came from a library may outlive the last.
#pragma once

namespace korvane {

class LibraryBinding {
public:
    LibraryBinding();
    ~LibraryBinding();
    LibraryBinding(const LibraryBinding&) = delete;
    LibraryBinding& operator=(const LibraryBinding&) = delete;
};

} // namespace korvane
