"""scripts/mutate's parts, one job to a module: a reader of each language it
mutates (shell, cmake, python, cpp: which characters are code, the faults
made there, whether a mutant still parses, which function holds each line),
the faults every reader makes alike (operators), the faults of a file named
as the accepted survivors name them (faults), and running them (run)."""


class Stop(Exception):
    """The run cannot be made: its message says why."""
