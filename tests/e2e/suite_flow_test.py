#!/usr/bin/env python3
"""The suite end to end as a user works it, in real windows under scripts/demo: sign in, choose the camera,
start individual recognition, register the unknown person in front of the camera as a new user, watch the
live view, close, start access monitoring, close, sign out and close the launcher, which ends the demo
with nothing of it left. Usage: suite_flow_test.py SCRIPTS_DEMO BUILD_DIR"""
import sys

from desktop import Demo
from flow import Flow
from leftovers import Leftovers, verdict


def main():
    demo = Demo(sys.argv[1], sys.argv[2])
    flow = Flow(demo, "flow")

    def steps():
        launcher = flow.sign_in()
        flow.choose_camera(launcher)
        program = flow.start_program(launcher, 0, "個人認証")
        leftovers = Leftovers(demo)
        flow.register_new_face(program)
        flow.live_view(program)
        flow.close_program("個人認証")
        flow.start_program(launcher, 1, "入退室管理")
        flow.close_program("入退室管理")
        flow.sign_out(launcher)
        demo.close("Tillwork")  # the launcher's end ends the demo
        demo.wait_end()
        return leftovers

    verdict(demo, steps)


if __name__ == "__main__":
    main()
