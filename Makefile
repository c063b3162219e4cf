.PHONY: setup demo run test bench soak
setup:
	bash scripts/setup.sh
demo:
	bash scripts/demo.sh
run:
	bash scripts/run.sh
test:
	bash scripts/test.sh
bench:
	bash scripts/bench.sh
soak:
	SHORT=$(SHORT) bash scripts/soak.sh
