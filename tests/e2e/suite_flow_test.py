#!/usr/bin/env python3
"""The suite end to end as a user works it, in real windows under scripts/demo: sign in, choose the second of
the account's two cameras, start individual recognition with it: OK for a registered user, NG for an
unknown person, who is then registered as a new user and recognised; watch the live view, close, start
access monitoring over people coming and going and find them in the presence log, close, sign out and close
the launcher, which ends the demo with nothing of it left. Usage: suite_flow_test.py SCRIPTS_DEMO BUILD_DIR"""
import sys

from desktop import Demo
from flow import AOKI, UNKNOWN_PERSON, Flow
from leftovers import Leftovers, verdict


def main():
    demo = Demo(sys.argv[1], sys.argv[2])
    flow = Flow(demo, "flow")

    def steps():
        launcher = flow.sign_in()
        flow.choose_camera(launcher)
        program = flow.start_program(launcher, 0, "個人認証")
        flow.check_chosen_camera()
        leftovers = Leftovers(demo)
        dialog = flow.measurement_dialog(program, "個人認証", by_keys=True)
        flow.recognise(dialog, AOKI, "OK", "ok_for_a_user")
        flow.recognise(dialog, UNKNOWN_PERSON, "NG", "ng_for_an_unknown_face")
        flow.close_measurement(dialog)
        flow.register_new_face(program)
        dialog = flow.measurement_dialog(program, "個人認証")
        flow.recognise(dialog, UNKNOWN_PERSON, "OK", "ok_for_the_new_user")
        flow.close_measurement(dialog)
        flow.live_view(program)
        flow.close_program("個人認証")
        program = flow.start_program(launcher, 1, "入退室管理")
        flow.monitor(program)
        flow.close_program("入退室管理")
        flow.sign_out(launcher)
        demo.close("Tillwork")  # the launcher's end ends the demo
        demo.wait_end()
        return leftovers

    verdict(demo, steps)


if __name__ == "__main__":
    main()
