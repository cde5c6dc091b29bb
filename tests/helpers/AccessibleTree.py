#!/usr/bin/python3
# AccessibleTree.py PID: prints what a screen reader finds through AT-SPI in
# the windows of process PID, one line for each object below the application,
# "role|name|description", indented two spaces a level. Prints nothing while
# the process has not registered with the accessibility bus.
import sys

import pyatspi


def walk(node, depth):
    print("%s%s|%s|%s" % ("  " * depth, node.getRoleName(), node.name, node.description))
    for index in range(node.childCount):
        walk(node.getChildAtIndex(index), depth + 1)


pid = int(sys.argv[1])
for application in pyatspi.Registry.getDesktop(0):
    if application is not None and application.get_process_id() == pid:
        for index in range(application.childCount):
            walk(application.getChildAtIndex(index), 0)
