"""Errors the tool reports to its user.

A DescriptionError names the place in the description (a dotted path such as
"sprites[2].frames[0]") so a person can find the mistake; a DataError names the
byte offset in a data file being read. Both end the command with a message,
never a traceback.
"""


class GameDataError(Exception):
    pass


class DescriptionError(GameDataError):
    def __init__(self, where, message):
        self.where = where
        super().__init__(f"{where}: {message}" if where else message)


class DataError(GameDataError):
    pass
