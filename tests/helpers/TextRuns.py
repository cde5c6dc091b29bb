#!/usr/bin/python3
# TextRuns.py PID NAME [TEXT]: through AT-SPI, as a screen reader does, the
# text of the editable text object NAME in the windows of process PID, after
# setting it to TEXT when given, and the attribute run that each of its
# characters lies in: "TEXT|START-END|START-END|...". Prints nothing while
# the process has not registered with the accessibility bus.
import sys

import pyatspi


def find(node, name):
    if node.getRoleName() == "text" and node.name == name:
        return node
    for index in range(node.childCount):
        found = find(node.getChildAtIndex(index), name)
        if found is not None:
            return found
    return None


pid, name = int(sys.argv[1]), sys.argv[2]
for application in pyatspi.Registry.getDesktop(0):
    if application is None or application.get_process_id() != pid:
        continue
    edit = find(application, name)
    if edit is None:
        continue
    if len(sys.argv) > 3:
        edit.queryEditableText().setTextContents(sys.argv[3])
    text = edit.queryText()
    runs = []
    for offset in range(text.characterCount):
        _, start, end = text.getAttributeRun(offset, False)
        runs.append("%d-%d" % (start, end))
    print("|".join([text.getText(0, -1)] + runs))
