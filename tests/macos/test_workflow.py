"""The Mac workflow parses, runs on an Apple-silicon and an Intel runner,
and runs only this project's own scripts, which exist."""

import os
import re
import unittest

ROOT = os.path.join(os.path.dirname(__file__), "..", "..")
WORKFLOW = os.path.join(ROOT, ".github", "workflows", "macos.yml")

try:
    import yaml
except ImportError:  # a Mac's python3 may lack it; Linux's test run installs it
    yaml = None


@unittest.skipIf(yaml is None, "no PyYAML")
class WorkflowTest(unittest.TestCase):
    def setUp(self):
        with open(WORKFLOW) as file:
            self.workflow = yaml.safe_load(file)
        self.job = self.workflow["jobs"]["build"]
        self.runs = [step["run"] for step in self.job["steps"] if "run" in step]

    def test_it_runs_on_every_push_on_both_kinds_of_mac(self):
        # YAML 1.1 reads the key "on" as true.
        triggers = self.workflow.get("on", self.workflow.get(True))
        self.assertIn("push", triggers)
        runners = self.job["strategy"]["matrix"]["runner"]
        self.assertEqual(self.job["runs-on"], "${{ matrix.runner }}")
        # An Intel Mac and an Apple-silicon one: the universal release runs
        # natively on both.
        self.assertTrue(any("intel" in runner for runner in runners), runners)
        self.assertTrue(any("intel" not in runner for runner in runners), runners)

    def test_the_scripts_it_runs_exist(self):
        for command in self.runs:
            for script in re.findall(r"\b(?:scripts|tests)/[\w./-]+\.(?:sh|py)\b", command):
                self.assertTrue(os.path.isfile(os.path.join(ROOT, script)), script)

    def test_actions_run_on_a_current_node(self):
        # actions/checkout@v4 runs on Node 20, which the runners retire.
        uses = [step["uses"] for step in self.job["steps"] if "uses" in step]
        for action in uses:
            name, version = action.split("@")
            if name == "actions/checkout":
                self.assertGreaterEqual(int(version.lstrip("v").split(".")[0]), 5, action)


if __name__ == "__main__":
    unittest.main()
