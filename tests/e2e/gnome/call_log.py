"""The stand-ins' record of what their clients ask: every method call that reaches the
connection, answered or not (a method a stand-in does not offer shows here too), one JSON line
each with its interface, member, object path and arguments (as text).

  connection.add_message_filter(call_log.recorder(PATH))
"""

import json

import dbus.lowlevel


def recorder(path):
    log = open(path, "a", buffering=1, encoding="utf-8")

    def record(_connection, message):
        if message.get_type() == dbus.lowlevel.MESSAGE_TYPE_METHOD_CALL:
            entry = {"interface": message.get_interface(), "member": message.get_member(),
                     "path": message.get_path(), "args": [str(a) for a in message.get_args_list()]}
            log.write(json.dumps(entry) + "\n")
        return dbus.lowlevel.HANDLER_RESULT_NOT_YET_HANDLED

    return record
