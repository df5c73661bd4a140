// Keeps the GUI library non-empty before the host layer has sources of its own.
