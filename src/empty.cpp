// Lets a library folder build before its first component exists.
