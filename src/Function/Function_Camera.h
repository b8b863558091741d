// The camera and view built-ins: scripts reach the camera manager's cameras by
// id and the camera fields of the current room's eight view slots. A camera id
// that names no camera is not an error: the handler does nothing and answers
// -1. A wrong argument count shows the handler's own message (non-fatal).
#pragma once

// Registers the 47 camera_* and view_* built-ins in their fixed order.
void Camera_Register();
