"""The Python file that scripts/mutate's own test mutates: clamp(VALUE,
LIMIT) is VALUE, or LIMIT where VALUE is larger; a VALUE that is not a
whole number is refused, one below 0 gives None. Neither this text nor the
message is code: 1 < 2 and 3."""


def clamp(value, limit):
    """VALUE, at most LIMIT."""
    if not isinstance(value, int):
        raise TypeError("clamp: not a whole number, and not 1 < 2")
    if value < 0 or limit < 0:
        return None
    if value > limit:
        value = limit
    return value
