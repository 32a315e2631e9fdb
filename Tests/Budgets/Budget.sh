# Holding a figure to its budget: today's measured figure (the baseline)
# plus an allowance in percent. Growth past the budget is a decision: it is
# made by raising the baseline beside the change that needs it.
#   source Budget.sh; hold WHAT FIGURE BASELINE PERCENT UNIT
# prints "WHAT FIGURE UNIT (budget B: BASELINE + PERCENT %)" and counts the
# figures over budget in BudgetFailures.
BudgetFailures=0

hold() {
  local What=$1 Figure=$2 Baseline=$3 Percent=$4 Unit=$5
  local Budget=$((Baseline * (100 + Percent) / 100))
  if ! [[ "$Figure" =~ ^[0-9]+$ ]]; then
    echo "FAIL $What: no figure ('$Figure')"
    BudgetFailures=$((BudgetFailures + 1))
  elif [ "$Figure" -gt "$Budget" ]; then
    echo "FAIL $What $Figure $Unit (budget $Budget: $Baseline + $Percent %): over budget"
    BudgetFailures=$((BudgetFailures + 1))
  else
    echo "$What $Figure $Unit (budget $Budget: $Baseline + $Percent %)"
  fi
}
