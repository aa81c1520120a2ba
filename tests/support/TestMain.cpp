// Filled in by the fixture library.
