// STUB: player helpers come with the interop tests.
