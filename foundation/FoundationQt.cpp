// Qt-based part of the foundation library.
