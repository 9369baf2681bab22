// Stand-ins of the renderer's functions that the application engine calls, behind the
// signatures of their render/ headers, until the renderer exists. None is needed yet.
