"""A simulated network camera for the tests and the demo.

Every module of this package that defines install(camera) is loaded at start-up, so a new family or a new set of
pages is one new file. See ../README.md.
"""
